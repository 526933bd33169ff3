#include "page_text.h"

#include <new>
#include <utility>

// One change of the text, which can be made and taken back: code units inserted or removed, with
// the marks of their line breaks, or the whole text and form exchanged with those kept here.
//
// A step makes all its inserts before its removals, so that its undo (the inverse of each, in
// the reverse order) does too: only an insert may run out of memory, and what the inserts before
// it put in can always be taken out again (TextStore::remove takes no memory). That makes a step,
// and its undo, all or nothing. A line break whose mark changes is inserted anew with its new
// mark before the old one, which goes with the removals.
struct PageText::Operation
{
    enum Kind { Insert, Remove, Exchange };
    explicit Operation(Kind kind) : kind(kind) {}
    Kind kind;
    qint64 position = 0;
    QString units;
    TextStore::Marks marks;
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
    case Operation::Exchange:
        _text.swap(*operation.text);
        std::swap(_form, operation.form);
        break;
    }
}

void PageText::applyStep(Step &step, bool forward)
{
    std::vector<Operation> &operations = step.operations;
    const size_t count = operations.size();
    const auto nth = [&](size_t i) -> Operation & { return operations[forward ? i : count - 1 - i]; };
    size_t made = 0;
    try {
        for (; made < count; ++made)
            apply(nth(made), forward);
    } catch (const std::bad_alloc &) {
        // An insert ran out; everything made before it was an insert, taken out again.
        while (made > 0) {
            --made;
            apply(nth(made), !forward);
        }
        throw;
    }
}

void PageText::reload(TextStore &text, const TextFileForm &form, Selection before)
{
    auto step = std::make_unique<Step>();
    step->before = before;
    Operation exchange{Operation::Exchange};
    exchange.text = std::make_unique<TextStore>();
    exchange.form = form;
    step->operations.push_back(std::move(exchange));
    if (_steps.size() == _steps.capacity())
        _steps.reserve(_steps.capacity() + _steps.capacity() / 2 + 16);
    // Nothing fails from here on.
    step->operations.back().text->swap(text);
    dropUndone();
    _steps.push_back(std::move(step));
    applyStep(*_steps.back(), true);
    ++_done;
    _clean = _done;
    _mergeOpen = false;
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
    if (kind == EditKind::Typing) {
        // The typed text, and at most the removal of what it was typed over, right after it.
        Operation &typed = last.operations.front();
        if (count != 0 || typed.kind != Operation::Insert || last.operations.size() > 2
            || position != typed.position + typed.units.size() || typed.units.contains(QLatin1Char('\n')))
            return false;
        Operation *replaced = last.operations.size() == 2 ? &last.operations.back() : nullptr;
        if (replaced && (replaced->kind != Operation::Remove || replaced->position != position))
            return false;
        // Its room first (it may still share the text it was made of).
        if (!typed.units.isDetached() || typed.units.size() + text.size() > typed.units.capacity())
            typed.units.reserve(2 * (typed.units.size() + text.size()));
        _text.insert(position, text);
        typed.units += text;
        if (replaced)
            replaced->position += text.size();
        return true;
    }
    Operation &operation = last.operations.back();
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
    // The line keeps its break: on the first of the lines the text made of it, the rest getting
    // the usual one; joined lines keep the first's. The break that ends the edit's last line
    // (the first at or after the end of what is replaced) gets the line's mark when the text has
    // no line break, and none when it has.
    const qint64 line = _text.lineOf(position);
    const int mark = _text.mark(line);
    const qint64 lastLine = _text.lineOf(position + count);
    const bool lastHasBreak = lastLine + 1 < _text.lineCount();
    const qint64 lastBreak = _text.lineEnd(lastLine);
    const int lastMark = _text.mark(lastLine);
    const int firstBreak = text.indexOf(QLatin1Char('\n'));
    const int lastMarkAfter = firstBreak < 0 ? mark : -1;
    const bool remark = lastHasBreak && lastMark != lastMarkAfter;

    auto step = std::make_unique<Step>();
    step->before = before;
    step->kind = kind;
    step->operations.reserve(4);
    if (!text.isEmpty()) {
        Operation insert{Operation::Insert};
        insert.position = position;
        insert.units = text;
        if (firstBreak >= 0 && mark >= 0)
            insert.marks.append(TextStore::Mark{firstBreak, mark});
        step->operations.push_back(std::move(insert));
    }
    if (remark) {
        Operation insert{Operation::Insert};
        insert.position = lastBreak + text.size();
        insert.units = QStringLiteral("\n");
        if (lastMarkAfter >= 0)
            insert.marks.append(TextStore::Mark{0, lastMarkAfter});
        step->operations.push_back(std::move(insert));
    }
    if (count > 0) {
        Operation remove{Operation::Remove};
        remove.position = position + text.size();
        remove.units = _text.text(position, count);
        remove.marks = _text.marks(position, count);
        step->operations.push_back(std::move(remove));
    }
    if (remark) {
        Operation remove{Operation::Remove};
        remove.position = lastBreak + text.size() - count + 1;
        remove.units = QStringLiteral("\n");
        if (lastMark >= 0)
            remove.marks.append(TextStore::Mark{0, lastMark});
        step->operations.push_back(std::move(remove));
    }
    step->after = Selection{position + text.size(), position + text.size()};
    if (_steps.size() == _steps.capacity())
        _steps.reserve(_steps.capacity() + _steps.capacity() / 2 + 16);
    applyStep(*step, true);
    // Nothing fails from here on.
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
    applyStep(step, false);
    --_done;
    return step.before;
}

PageText::Selection PageText::redo()
{
    _mergeOpen = false;
    if (!canRedo())
        return Selection{};
    Step &step = *_steps[size_t(_done)];
    applyStep(step, true);
    ++_done;
    return step.after;
}

void PageText::setModified(bool modified)
{
    _clean = modified ? -1 : _done;
    if (!modified)
        _mergeOpen = false;
}
