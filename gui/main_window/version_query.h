#pragma once

#include <QString>

class QUuid;

// The installation identifier as 32 lowercase hexadecimal digits (braces and dashes removed).
QString uuid_plain_text(const QUuid &uuid);

// The server path with the query that describes this installation for `action` (3: the Help
// menu's product web page), percent-encoded, ready to follow the web site's address. Makes and
// stores the identifier "guid" when the settings hold none.
QString version_query(int action);

