#pragma once

class QString;
class QToolButton;
class QVBoxLayout;
class QWidget;

// What the inbox and the thread page share.
namespace message_pages {
// A header icon button with its tooltip and object name.
QToolButton* headerButton(const QString& icon, const QString& tip, const char* name);
// The page background and the column's margins.
QVBoxLayout* pageColumn(QWidget* page);
// A small progress ring in the middle.
QWidget* spinnerPage();
} // namespace message_pages
