#pragma once

#include "text_file.h"
#include "text_store.h"

#include <memory>
#include <vector>

// The text of an editor page as its file holds it (TextStore and TextFileForm), with the edits
// made to it, each undoable, and whether it was changed since it was read or saved.
//
// Line breaks stay with their lines through edits, as a line would keep its own: a line split in
// two keeps its break on its first part and the new line gets the usual one; lines joined into
// one keep the break of the first.
class PageText
{
public:
    // What an edit is, for the merging of steps: characters typed one after another are one
    // step of the undo, and so are characters deleted one after another in one direction.
    enum class EditKind { Other, Typing, DeletingBack, DeletingForward };

    // A selection to restore: the cursor and the anchor.
    struct Selection
    {
        qint64 cursor = 0;
        qint64 anchor = 0;
    };

    PageText();
    ~PageText();
    PageText(const PageText &) = delete;
    PageText &operator=(const PageText &) = delete;

    const TextStore &text() const { return _text; }
    const TextFileForm &form() const { return _form; }

    // The text and form of a file read: taken from `text` (left empty), with no undo and
    // unmodified.
    void load(TextStore &text, const TextFileForm &form);
    // The same as one step of the undo, which brings the text and the form back (a file read
    // again); the page counts as unmodified after it.
    void reload(TextStore &text, const TextFileForm &form, Selection before);

    // One edit: `count` code units at `position` replaced by `text` (its line breaks '\n').
    // Memory that runs out leaves the text as it was (std::bad_alloc passes on).
    void replace(qint64 position, qint64 count, const QString &text, EditKind kind, Selection before);
    // The next edit begins a step of its own, whatever its kind.
    void closeStep() { _mergeOpen = false; }

    bool canUndo() const { return _done > 0; }
    bool canRedo() const { return _done < int(_steps.size()); }
    // Takes back the last step, or makes it again; gives the selection to show after it. A step
    // is taken whole or not at all: memory that runs out leaves the text and the undo as they
    // were (std::bad_alloc passes on), and the same step can be taken once there is room.
    Selection undo();
    Selection redo();

    bool isModified() const { return _done != _clean; }
    void setModified(bool modified);

private:
    struct Operation;
    struct Step;

    void apply(Operation &operation, bool forward);
    // Makes the step (forward) or takes it back, whole or not at all.
    void applyStep(Step &step, bool forward);
    // Drops the steps that were taken back (a new edit comes after them).
    void dropUndone();
    bool mergeInto(qint64 position, qint64 count, const QString &text, EditKind kind);

    TextStore _text;
    TextFileForm _form;
    std::vector<std::unique_ptr<Step>> _steps;
    int _done = 0;
    int _clean = 0;
    bool _mergeOpen = false;
};
