/*
 * Expands the QRL_ERROR_CODES list into two static tables; message() reads the first without an
 * instance, and a lookup before the first construction finds nothing there and yields the fallback
 * text.
 */
#include "error_messages.h"

#include <QObject>

QHash<int, QString> ErrorMessages::messages;
QSet<int> ErrorMessages::textCodes;
ErrorMessages *errorMessages = nullptr;

ErrorMessages::ErrorMessages()
{
// Keys both tables by `name`; `number` is not used in this expansion.
#define QRL_ERROR_CODE_MESSAGE(name, number, message, takesText)                                   \
    messages.insert(name, QObject::tr(message));                                                   \
    if (takesText)                                                                                 \
        textCodes.insert(name);
    QRL_ERROR_CODES(QRL_ERROR_CODE_MESSAGE)
#undef QRL_ERROR_CODE_MESSAGE
}

QString ErrorMessages::message(int code)
{
    const auto it = messages.constFind(code);
    if (it == messages.constEnd())
        return QStringLiteral("UNKNOWN ERROR CODE");
    return it.value();
}
