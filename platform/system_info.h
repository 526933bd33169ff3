#pragma once

#include <QString>

// The operating system's product name as users know it ("Debian GNU/Linux 12 (bookworm)").
QString os_product_name();

// The two-letter ISO 3166 country code of the system locale ("US"), empty when it has none.
QString locale_country_code();

// The memory in bytes that the system can give to programs now without swapping (the kernel's
// estimate), or -1 when it cannot be told.
qint64 available_memory();
