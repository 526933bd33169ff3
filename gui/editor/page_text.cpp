#include "page_text.h"

#include <new>
#include <utility>

// One change of the text, which can be made and taken back: code units inserted or removed
// (with the marks of their line breaks), a line break's mark set, or the whole text and form
// exchanged with those kept here.
struct PageText::Operation
{
    enum Kind { Insert, Remove, SetMark, Exchange };
    explicit Operation(Kind kind) : kind(kind) {}
    Kind kind;
    qint64 position = 0;  // the line, for SetMark
    QString units;
    TextStore::Marks marks;
    int before = -1;
    int after = -1;
    std::unique_ptr<TextStore> text;
    TextFileForm form;
};

struct PageText::Step
{
    std::vector<Operation> operations;
    Selection before;
    Selection after;
    EditKind kind = EditKind::Other;
};

PageText::PageText() = default;
PageText::~PageText() = default;

void PageText::load(TextStore &text, const TextFileForm &form)
{
    _text.swap(text);
    text.clear();
    _form = form;
    _steps.clear();
    _done = 0;
    _clean = 0;
    _mergeOpen = false;
}

void PageText::dropUndone()
{
    if (_clean > _done)
        _clean = -1;
    _steps.resize(size_t(_done));
}

void PageText::apply(Operation &operation, bool forward)
{
    switch (operation.kind) {
    case Operation::Insert:
    case Operation::Remove:
        if ((operation.kind == Operation::Insert) == forward)
            _text.insert(operation.position, operation.units, operation.marks);
        else
            _text.remove(operation.position, operation.units.size());
        break;
    case Operation::SetMark:
        _text.setMark(operation.position, forward ? operation.after : operation.before);
        break;
    case Operation::Exchange:
        _text.swap(*operation.text);
        std::swap(_form, operation.form);
        break;
    }
}

void PageText::reload(TextStore &text, const TextFileForm &form, Selection before)
{
    auto step = std::make_unique<Step>();
    step->before = before;
    Operation exchange{Operation::Exchange};
    exchange.text = std::make_unique<TextStore>();
    exchange.text->swap(text);
    exchange.form = form;
    step->operations.push_back(std::move(exchange));
    dropUndone();
    _steps.push_back(std::move(step));
    apply(_steps.back()->operations.back(), true);
    ++_done;
    _clean = _done;
    _mergeOpen = false;
}

void PageText::setMark(Step &step, qint64 line, int returns)
{
    if (_text.mark(line) == returns)
        return;
    Operation operation{Operation::SetMark};
    operation.position = line;
    operation.after = returns;
    step.operations.reserve(step.operations.size() + 1);
    operation.before = _text.setMark(line, returns);
    step.operations.push_back(std::move(operation));
}

// Characters typed where the last typed ones ended, or deleted next to the last deleted ones,
// join the last step while no other action came between and the page was not saved at it.
bool PageText::mergeInto(qint64 position, qint64 count, const QString &text, EditKind kind)
{
    if (!_mergeOpen || kind == EditKind::Other || _done == 0 || _done != int(_steps.size()) || _clean == _done)
        return false;
    Step &last = *_steps.back();
    if (last.kind != kind || last.operations.empty() || text.contains(QLatin1Char('\n')))
        return false;
    Operation &operation = last.operations.back();
    if (kind == EditKind::Typing) {
        if (count != 0 || operation.kind != Operation::Insert
            || position != operation.position + operation.units.size()
            || operation.units.contains(QLatin1Char('\n')))
            return false;
        if (operation.units.size() + text.size() > operation.units.capacity())
            operation.units.reserve(2 * (operation.units.size() + text.size()));
        _text.insert(position, text);
        operation.units += text;
        return true;
    }
    if (!text.isEmpty() || operation.kind != Operation::Remove || last.operations.size() != 1)
        return false;
    const QString removed = _text.text(position, count);
    if (removed.contains(QLatin1Char('\n')))
        return false;
    if (kind == EditKind::DeletingBack && position + count == operation.position) {
        const QString units = removed + operation.units;
        _text.remove(position, count);
        operation.units = units;
        operation.position = position;
        return true;
    }
    if (kind == EditKind::DeletingForward && position == operation.position) {
        const QString units = operation.units + removed;
        _text.remove(position, count);
        operation.units = units;
        return true;
    }
    return false;
}

void PageText::replace(qint64 position, qint64 count, const QString &text, EditKind kind, Selection before)
{
    if (count == 0 && text.isEmpty())
        return;
    if (mergeInto(position, count, text, kind)) {
        _steps.back()->after = Selection{position + text.size(), position + text.size()};
        return;
    }
    auto step = std::make_unique<Step>();
    step->before = before;
    step->kind = kind;
    step->operations.reserve(4);
    if (_steps.size() == _steps.capacity())
        _steps.reserve(_steps.capacity() + _steps.capacity() / 2 + 16);
    const qint64 line = _text.lineOf(position);
    const int mark = _text.mark(line);
    try {
        if (count > 0) {
            Operation remove{Operation::Remove};
            remove.position = position;
            _text.remove(position, count, &remove.units, &remove.marks);
            step->operations.push_back(std::move(remove));
        }
        if (!text.isEmpty()) {
            Operation insert{Operation::Insert};
            insert.position = position;
            insert.units = text;
            _text.insert(position, text);
            step->operations.push_back(std::move(insert));
        }
        // The line keeps its break: on the first of the lines the text made of it, the rest
        // getting the usual one; joined lines keep the first's.
        const qint64 breaks = text.count(QLatin1Char('\n'));
        if (breaks > 0)
            setMark(*step, line + breaks, -1);
        setMark(*step, line, mark);
    } catch (const std::bad_alloc &) {
        for (auto operation = step->operations.rbegin(); operation != step->operations.rend(); ++operation)
            apply(*operation, false);
        throw;
    }
    step->after = Selection{position + text.size(), position + text.size()};
    dropUndone();
    _steps.push_back(std::move(step));
    ++_done;
    _mergeOpen = true;
}

PageText::Selection PageText::undo()
{
    _mergeOpen = false;
    if (!canUndo())
        return Selection{};
    Step &step = *_steps[size_t(_done - 1)];
    for (auto operation = step.operations.rbegin(); operation != step.operations.rend(); ++operation)
        apply(*operation, false);
    --_done;
    return step.before;
}

PageText::Selection PageText::redo()
{
    _mergeOpen = false;
    if (!canRedo())
        return Selection{};
    Step &step = *_steps[size_t(_done)];
    for (Operation &operation : step.operations)
        apply(operation, true);
    ++_done;
    return step.after;
}

void PageText::setModified(bool modified)
{
    _clean = modified ? -1 : _done;
    if (!modified)
        _mergeOpen = false;
}
