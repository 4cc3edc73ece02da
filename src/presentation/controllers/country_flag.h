#pragma once

#include <QString>

// The flag emoji of a two-letter country code in any letter case ("de" gives the German flag);
// the globe for any other text. "??" (no country) is the caller's to leave out or show as the
// globe.
QString countryFlag(const QString& countryCode);
