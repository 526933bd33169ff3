#pragma once

#include <QTemporaryDir>

#include <memory>
#include <new>

// Removes a temporary folder of the program's own now, or leaves it where memory for that can't
// be had: never later, since the folder's destructor would try again, where a block that can't be
// had would end the process. Called on the way out; the folder is gone from `folder` either way.
inline void remove_temporary_folder(std::unique_ptr<QTemporaryDir> &folder) noexcept
{
    if (!folder)
        return;
    folder->setAutoRemove(false);
    try {
        folder->remove();
    } catch (const std::bad_alloc &) {
    }
    folder.reset();
}
