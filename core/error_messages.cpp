#include "error_messages.h"

#include <QObject>

QHash<int, QString> ErrorMessages::messages;
QSet<int> ErrorMessages::textCodes;
ErrorMessages *errorMessages = nullptr;

namespace {

void add(int code, const QString &message)
{
    ErrorMessages::messages.insert(code, message);
}

} // namespace

ErrorMessages::ErrorMessages()
{
    add(0x0, QObject::tr("Error success"));
    add(0x100, QObject::tr("Bad sqrt arg"));
    add(0x101, QObject::tr("Bad log arg"));
    add(0x102, QObject::tr("Bad zeros arg"));
    add(0x103, QObject::tr("Bad ones arg"));
    add(0x104, QObject::tr("Bad eye arg"));
    add(0x105, QObject::tr("Bad rand arg"));
    add(0x106, QObject::tr("Bad mtrue arg"));
    add(0x107, QObject::tr("Bad mfalse arg"));
    add(0x108, QObject::tr("Bad reshape arg"));
    add(0x109, QObject::tr("Bad min arg"));
    add(0x10a, QObject::tr("Bad max arg"));
    add(0x10b, QObject::tr("Bad sc arg"));
    add(0x10c, QObject::tr("Bad cs arg"));
    add(0x10d, QObject::tr("Bad diag arg"));
    add(0x10e, QObject::tr("Bad hypot arg"));
    add(0x10f, QObject::tr("Bad lpart arg"));
    add(0x110, QObject::tr("Bad rpart arg"));
    add(0x111, QObject::tr("Bad part arg"));
    add(0x112, QObject::tr("Bad size arg"));
    add(0x113, QObject::tr("Bad cross arg"));
    add(0x114, QObject::tr("Bad dot arg"));
    add(0x115, QObject::tr("Bad fact arg"));
    add(0x116, QObject::tr("Bad inf arg"));
    add(0x117, QObject::tr("Bad nan arg"));
    add(0x200, QObject::tr("Bad edit arg"));
    add(0x201, QObject::tr("Bad view arg"));
    add(0x202, QObject::tr("Bad ls arg"));
    add(0x203, QObject::tr("Bad cd arg"));
    add(0x204, QObject::tr("Bad run arg"));
    add(0x205, QObject::tr("Command \"%1\" available only in interactive mode"));
    add(0x206, QObject::tr("Bad load arg"));
    add(0x207, QObject::tr("Bad merge arg"));
    add(0x208, QObject::tr("Bad rm arg"));
    add(0x209, QObject::tr("Bad clear arg"));
    add(0x20a, QObject::tr("Bad rmdir arg"));
    add(0x20b, QObject::tr("Bad mkdir arg"));
    add(0x20c, QObject::tr("Bad whos arg"));
    add(0x20d, QObject::tr("Bad argument #%1 in function \"%2\". Expect %3, given %4"));
    add(0x20e, QObject::tr("Bad format format"));
    add(0x20f, QObject::tr("Bad tee arg"));
    add(0x210, QObject::tr("Bad cat arg"));
    add(0x211, QObject::tr("Bad set_tee_cc arg, value must be between 10 and 255"));
    add(0x212, QObject::tr("Bad set_tee_rc arg, value must be between 10 and 255"));
    add(0x300, QObject::tr("Undefined variable"));
    add(0x301, QObject::tr("Incompatible range type"));
    add(0x302, QObject::tr("Type mistamtch"));
    add(0x303, QObject::tr("Operation not supported"));
    add(0x304, QObject::tr("Unknown type"));
    add(0x305, QObject::tr("Divide by zero"));
    add(0x306, QObject::tr("Not enough memory"));
    add(0x307, QObject::tr("Infinite in range"));
    add(0x308, QObject::tr("Result is Inf"));
    add(0x309, QObject::tr("Result is NaN"));
    add(0x30a, QObject::tr("Undefined first operand"));
    add(0x30b, QObject::tr("Undefined second operand"));
    add(0x30c, QObject::tr("Empty vector"));
    add(0x30d, QObject::tr("Function not found"));
    add(0x30e, QObject::tr("Wrong parameters count in function"));
    add(0x30f, QObject::tr("Can't convert value"));
    add(0x310, QObject::tr("Empty string"));
    add(0x311, QObject::tr("Expect row-vector"));
    add(0x312, QObject::tr("Syntax error"));
    add(0x313, QObject::tr("Value too big"));
    add(0x314, QObject::tr("Local function not found"));
    add(0x400, QObject::tr("Bad save_csv arg"));
    add(0x401, QObject::tr("Bad load_csv arg"));
    add(0x500, QObject::tr("User error"));
    add(0x501, QObject::tr("Assertion failed"));
    add(0x502, QObject::tr("Unknown error state"));
    add(0x503, QObject::tr("User warning"));
    add(0x600, QObject::tr("Can't open file to read"));
    add(0x601, QObject::tr("Can't open file to write"));
    add(0x602, QObject::tr("Can't open directory to read"));
    add(0x603, QObject::tr("Can't open directory to write"));
    add(0x604, QObject::tr("File doesn't exists"));
    add(0x605, QObject::tr("Empty file name"));
    add(0x606, QObject::tr("Empty workspace"));
    add(0x607, QObject::tr("Workspace file corrupted"));
    add(0x608, QObject::tr("Empty file"));
    add(0x609, QObject::tr("Not a file"));
    add(0x60a, QObject::tr("Can't allocate space on device"));
    add(0x60b, QObject::tr("Can't remove file"));
    add(0x60c, QObject::tr("Can't remove directory"));
    add(0x60d, QObject::tr("Can't create directory"));
    add(0x60e, QObject::tr("Directory already exists"));
    add(0x60f, QObject::tr("File already exists"));
    add(0x610, QObject::tr("Can't copy file"));
    add(0x611, QObject::tr("Can't move file"));
    add(0x612, QObject::tr("Can't change directory"));
    add(0x613, QObject::tr("Directory doesn't exists"));
    add(0x614, QObject::tr("Not a directory"));
    add(0x615, QObject::tr("param \"*\" with commands rm/mv must be only one (without any other params)"));
    add(0x700, QObject::tr("Bad plot x data"));
    add(0x701, QObject::tr("Bad plot y data"));
    add(0x702, QObject::tr("Bad bar data"));
    add(0x703, QObject::tr("Bad pie data"));
    add(0x704, QObject::tr("Bad bar baseline"));
    add(0x705, QObject::tr("X label not available"));
    add(0x706, QObject::tr("Y label not available"));
    add(0x707, QObject::tr("Baseline not available"));
    add(0x708, QObject::tr("Grid not available"));
    add(0x709, QObject::tr("Labels not available"));
    add(0x70a, QObject::tr("No active graph"));
    add(0x70b, QObject::tr("No active plot graph"));
    add(0x70c, QObject::tr("Bad grid arg"));
    add(0x70d, QObject::tr("Bad hold param. Expected \"hold | hold on | hold off\""));
    add(0x70e, QObject::tr("Bad axis param. Expected \"axis | axis on | axis off | axis normal | axis equal\""));
    add(0x70f, QObject::tr("Bad plot style format"));
    add(0x710, QObject::tr("Plot arguments error: format string without plot"));
    add(0x711, QObject::tr("Plot format error: duplicate line style"));
    add(0x712, QObject::tr("Plot format error: duplicate marker style"));
    add(0x713, QObject::tr("Plot format error: duplicate color specification"));
    add(0x714, QObject::tr("Plot format error: unrecognized format"));
    add(0x800, QObject::tr("Index not with vector"));
    add(0x801, QObject::tr("Index out of bounds"));
    add(0x802, QObject::tr("Wrong index"));
    add(0x900, QObject::tr("Matrix doesn't square"));
    add(0x901, QObject::tr("Matrix is singular"));
    add(0xa00, QObject::tr("Bad set_path second parameter, expect 0 or 1"));
    add(0xa01, QObject::tr("Can't open path file to read"));
    add(0xa02, QObject::tr("Bad fn_list first parameter, expect 1, 2, 3 or 4"));
    add(0xa03, QObject::tr("Native function \"%1\" was replaced by user function \"%1\" from file \"%2\""));
    add(0xa04, QObject::tr("User function \"%1\" from file \"%2\" was replaced by user function \"%1\" from file \"%3\""));
    add(0xa05, QObject::tr("Local function \"%1\" was renewed"));
    add(0xb00, QObject::tr("Row count mismatch"));
    add(0xb01, QObject::tr("Column count mismatch"));
    add(0xb02, QObject::tr("Different matrix size"));
    add(0xb03, QObject::tr("Different row size"));
    add(0xc00, QObject::tr("Bad cot arg"));
    add(0xc01, QObject::tr("Bad asin arg"));
    add(0xc02, QObject::tr("Bad acos arg"));
    add(0xc03, QObject::tr("Bad sec arg"));
    add(0xc04, QObject::tr("Bad csc arg"));
    add(0xc05, QObject::tr("Bad asec arg"));
    add(0xc06, QObject::tr("Bad acsc arg"));
    add(0xc07, QObject::tr("Bad sech arg"));
    add(0xc08, QObject::tr("Bad csch arg"));
    add(0xc09, QObject::tr("Bad coth arg"));
    add(0xc0a, QObject::tr("Bad acosh arg"));
    add(0xc0b, QObject::tr("Bad atanh arg"));
    add(0xc0c, QObject::tr("Bad acoth arg"));
    add(0xc0d, QObject::tr("Bad asech arg"));
    add(0xc0e, QObject::tr("Bad acsch arg"));
    add(0xd00, QObject::tr("Process terminated"));
    add(0xd01, QObject::tr("Command not supported"));
    add(0xd02, QObject::tr("Shift is greater than size"));
    add(0xe00, QObject::tr("case without switch"));
    add(0xe01, QObject::tr("default without switch"));
    add(0xe02, QObject::tr("more than one default statement"));
    add(0xe03, QObject::tr("break without loop"));
    add(0xe04, QObject::tr("continue without loop"));
    add(0xe05, QObject::tr("param count limit exceed, max 255"));
    add(0xe06, QObject::tr("identificator count limit exceeded, max 65535"));
    add(0xe07, QObject::tr("return not in function"));
    add(0xe08, QObject::tr("wrong function declaration"));
    add(0xe09, QObject::tr("string is too big"));
    add(0xe0a, QObject::tr("unterminated string"));
    add(0xe0b, QObject::tr("Unrecognized escape sequence"));
    add(0xe0c, QObject::tr("command too long"));
    add(0xe0d, QObject::tr("reserved command name used for function name"));
    add(0xe0e, QObject::tr("identificator name is too long, max 80 symbols"));
    add(0xe0f, QObject::tr("can't modify constant"));
    add(0xe10, QObject::tr("registered keyword in assignment"));

    textCodes.insert(0x300);
    textCodes.insert(0x30d);
    textCodes.insert(0x30e);
    textCodes.insert(0x314);
    textCodes.insert(0x602);
    textCodes.insert(0x603);
    textCodes.insert(0x604);
    textCodes.insert(0x609);
    textCodes.insert(0x60b);
    textCodes.insert(0x60c);
    textCodes.insert(0x60d);
    textCodes.insert(0x60e);
    textCodes.insert(0x60f);
    textCodes.insert(0x610);
    textCodes.insert(0x611);
    textCodes.insert(0x613);
    textCodes.insert(0x614);
    textCodes.insert(0xa01);
}

QString ErrorMessages::message(int code)
{
    const auto it = messages.constFind(code);
    if (it == messages.constEnd())
        return QStringLiteral("UNKNOWN ERROR CODE");
    return it.value();
}
