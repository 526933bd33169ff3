/*
 * Turns source text into plain text that a test can compare: compile_and_render makes a fresh
 * Script, compile_text parses the source into it, render_unit prints the resulting code, and
 * queued errors, a non-zero parse result and an open statement follow. Input and results pass
 * through process-wide state: yyin, ScannerInput, the command-word sets and consoleOutput. Each
 * compile therefore sets this state up before parsing and puts it back afterwards, and two
 * compiles must not overlap.
 */
#include "compile_helper.h"

#include "disassembler.h"
#include "error_messages.h"
#include "function.h"
#include "output.h"
#include "parser_interface.h"

#include <QStringList>
#include <cstdio>

namespace {

// Keeps the text on one line of printable ASCII, so a record cannot break the line layout of the
// output. A quote or backslash gets a backslash in front, and other characters outside 32 to 126
// become hex of at least two digits: a tab gives \x09, a character 0xe9 gives \xe9.
std::string quoted(const QString& text)
{
    std::string out = "\"";
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += "\\n";
        else if (u == '"' || u == '\\')
            out += std::string("\\") + char(u);
        else if (u < 32 || u > 126)
            out += "\\x" + QString::number(u, 16).rightJustified(2, '0').toStdString();
        else
            out += char(u);
    }
    return out + "\"";
}

std::string constantText(const Variable& value)
{
    if (value.type() == DOUBLE_TYPE) {
        char buffer[64];
        // Seventeen significant digits tell any two different doubles apart, at the price of
        // showing 0.1 as 0.10000000000000001. The longest result is far shorter than the buffer.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.getDouble());
        return buffer;
    }
    // The stored length is used, so a zero byte inside the string does not cut it short.
    if (value.type() == STRING_TYPE)
        return quoted(QString::fromLatin1(value.getString().str(), int(value.getString().length())));
    return "?";
}

} // namespace

const char* statement_type_name(StatementType type)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a statement type is added. The return after the switch serves values that match
    // none of the labels.
    switch (type) {
    case NO_STATEMENT: return "NO_STATEMENT";
    case VECTOR_STATEMENT: return "VECTOR_STATEMENT";
    case COMPOUND_STATEMENT: return "COMPOUND_STATEMENT";
    case WHILE_STATEMENT: return "WHILE_STATEMENT";
    case FOR_STATEMENT: return "FOR_STATEMENT";
    case DO_STATEMENT: return "DO_STATEMENT";
    case IF_STATEMENT: return "IF_STATEMENT";
    case ELSE_STATEMENT: return "ELSE_STATEMENT";
    case SWITCH_STATEMENT: return "SWITCH_STATEMENT";
    case FUNCTION_STATEMENT: return "FUNCTION_STATEMENT";
    }
    return "?";
}

// Adds to whatever the sets already hold. They are sets, so calling this twice changes nothing.
void register_command_words()
{
    const QStringList words = QStringLiteral(
        "edit vim view ls pwd cd run load merge save clear rm_fn exists fn_exists clc cls quit exit "
        "rm rmdir mkdir who whos which cp mv grep grid hold axis format disp editrc vimrc viewrc "
        "tee prefs path printer").split(' ');
    const QStringList functionWords = QStringLiteral(
        "who whos which cd ls pwd save exists fn_exists rm mkdir rmdir cp mv grep path").split(' ');
    for (const QString& word : words)
        commandWords.insert(word);
    for (const QString& word : functionWords)
        functionCommandWords.insert(word);
}

// Empties both sets completely, including words that did not come from register_command_words.
void clear_command_words()
{
    commandWords.clear();
    functionCommandWords.clear();
}

int compile_text(CompileState& state, const std::string& source, const CompileOptions& options)
{
    if (options.commandWords)
        register_command_words();
    FILE* file = nullptr;
    if (options.file) {
        // The stream reads the caller's bytes in place, so source must stay alive and unchanged
        // until fclose. The cast only satisfies the signature: mode "r" does not write to the
        // buffer.
        file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
        yyin = file;
        ScannerInput::setInteractive(false);
    } else {
        ScannerInput::setInteractive(true);
        // This QByteArray constructor copies the bytes, so the command does not depend on the
        // lifetime of source.
        ScannerInput::setCommand(QByteArray(source.data(), int(source.size())));
    }
    // Done once the input is chosen and before parsing, so that nothing left by an earlier compile
    // that stopped halfway reaches this one.
    reset_scanner();
    clear_state_stack();
    const int result = state.parse();
    if (file) {
        // yyin would otherwise keep pointing at a closed stream, and the next user of the scanner
        // would find it in file mode.
        fclose(file);
        yyin = nullptr;
        ScannerInput::setInteractive(true);
    }
    if (options.commandWords)
        clear_command_words();
    return result;
}

std::string render_unit(const Script& script, int indent)
{
    DisassemblyNames names;
    // The callbacks hold script by reference, which is enough because names is used only within
    // this call. An identifier outside the symbol table is printed as a number, such as "@7".
    names.variable = [&script](int id) {
        return script.symbolTable().isValidIndex(id) ? std::string(script.symbolTable().nameAt(id).str())
                                                     : "@" + std::to_string(id);
    };
    names.function = [](int id) { return std::string(function_name(id).str()); };
    names.constant = [&script](uint32_t index) {
        // An index past the constant table gives "?" instead of a read out of range.
        return int(index) < script.constantCount() ? constantText(script.constant(index)) : "?";
    };
    const std::string pad(size_t(indent), ' ');
    std::string out;
    const std::string code = disassemble(script.code(), names);
    size_t start = 0;
    // Puts the indentation before each line. The loop relies on the disassembly ending in a
    // newline: after the last line, start then equals code.size() and the loop ends.
    while (start < code.size()) {
        const size_t end = code.find('\n', start);
        out += pad + code.substr(start, end - start) + "\n";
        start = end + 1;
    }
    for (int id : script.definedFunctions()) {
        const Function* record = script.localFunctions().find(id);
        out += pad + "function " + function_name(id).str();
        // A function can be listed without a record or body in this unit; it still gets its line,
        // so the output shows that it was named.
        if (!record || !record->body) {
            out += " <no body>\n";
            continue;
        }
        out += " params " + std::to_string(record->paramCount) + " first " +
               std::to_string(record->firstParamId) + " variables " + std::to_string(record->reserved) +
               "\n";
        // A body is a Script itself, so the same function prints it, and functions defined inside
        // it move two columns further right at each level.
        out += render_unit(*record->body, indent + 2);
    }
    return out;
}

std::string compile_and_render(const std::string& source, const CompileOptions& options)
{
    // Static, so it is built at the first call and stays alive for the later ones.
    static const ErrorMessages registry; // the message registry the program builds at start
    // Errors of an earlier compile would otherwise be printed as if they belonged to this source.
    consoleOutput.clear();
    Script script;
    // A fixed name keeps the rendered text the same wherever the tests run.
    if (options.file)
        script.setFileName(QStringLiteral("test.l"));
    CompileState state(script);
    const int result = compile_text(state, source, options);
    std::string out = render_unit(script);
    for (const OutputRecord& item : consoleOutput.items()) {
        const ErrorRecord& e = item.error();
        // Enough for "0x", eight hex digits and the terminator, which is 11 characters.
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", e.code);
        out += std::string("error ") + code + " line " + std::to_string(e.line);
        // This text and the three fields after it are printed only when filled, so a record that
        // has none of them ends after its line number.
        if (!e.text.isEmpty())
            out += " text " + quoted(e.text);
        if (!e.text2.isEmpty())
            out += " text2 " + quoted(e.text2);
        if (!e.token.isEmpty())
            out += " token " + quoted(e.token);
        if (!e.fileName.isEmpty())
            out += " file " + quoted(e.fileName);
        out += "\n";
    }
    consoleOutput.clear();
    if (result != 0)
        out += "result " + std::to_string(result) + (state.isOk() ? " ok" : " failed") + " line " +
               std::to_string(state.currentLine()) +
               (state.sourceLine().isEmpty() ? "" : " token " + quoted(state.sourceLine())) + "\n";
    // Tested apart from the parse result, so a statement still waiting for its end shows up
    // whether or not the parse failed.
    if (state.statementOpen())
        out += std::string("open ") + statement_type_name(state.openStatement()) + "\n";
    return out;
}
