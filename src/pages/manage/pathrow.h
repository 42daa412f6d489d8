// The text of a recorded path's row in a path list.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <string>

#include "identity.h"
#include "shell.h"
#include "store.h"

// The decoded path as this machine knows it (the kept form when its shared root is not mapped
// here); a path that no longer exists on disk says so in front, where a long path cut off at the
// right still shows it. The row's data keeps the kept path's bytes alone.
inline QString PathRowText(const Store& store, const std::string& kept) {
    const QString text = fromStore(store.sharedRoots().Shown(kept));
    if (!PathIsMissing(DiskPath(store, kept))) return text;
    return QCoreApplication::translate("CLogPage", "（已不存在）%1").arg(text);
}
