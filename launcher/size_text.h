#pragma once

#include <QString>

// A byte count as the dialogs show it: above 1 MiB "%.2f MB", otherwise "%.0f KB".
QString format_size(qint64 bytes);

// A missing amount of disk space: like format_size, but never below "1 KB".
QString format_shortfall(qint64 bytes);
