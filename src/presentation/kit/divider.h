#pragma once

class QFrame;

// A horizontal line between the sections of a sheet or a list.
QFrame* divider();
