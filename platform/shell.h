#pragma once

#include <QString>

// Opens url with the desktop's URL opener (the web browser for http addresses), without
// waiting. False when the opener could not be started.
bool open_url(const QString &url);
