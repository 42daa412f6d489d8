#include "searchresults.h"

#include "shell.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
constexpr size_t kFileInfoColumns = 4;
constexpr size_t kPathnameColumn = 1;
constexpr size_t kDescriptionColumn = 2;

// Freeing this many rows takes long enough to be done apart from the window.
constexpr size_t kFreeApart = 20000;
}  // namespace

CSearchResults::CSearchResults(QObject* parent) : QAbstractTableModel(parent) {}

CSearchResults::~CSearchResults() {
    if (freeing_.joinable()) freeing_.join();
}

void CSearchResults::SetRows(const std::vector<std::string>& values) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(values.size() / kFileInfoColumns);
    // A trailing incomplete row cannot come from a four-column statement; it is left out.
    for (size_t i = 0; i + kFileInfoColumns <= values.size(); i += kFileInfoColumns)
        rows_.push_back({values[i + kPathnameColumn], values[i + kDescriptionColumn]});
    endResetModel();
}

void CSearchResults::AppendRows(std::vector<std::string>&& values) {
    const size_t count = values.size() / kFileInfoColumns;
    if (count == 0) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    for (size_t i = 0; i + kFileInfoColumns <= values.size(); i += kFileInfoColumns)
        rows_.push_back({std::move(values[i + kPathnameColumn]), std::move(values[i + kDescriptionColumn])});
    endInsertRows();
}

void CSearchResults::Clear() {
    beginResetModel();
    std::vector<Row> old;
    old.swap(rows_);
    endResetModel();
    if (old.size() < kFreeApart) return;
    if (freeing_.joinable()) freeing_.join();
    freeing_ = std::thread([rows = std::move(old)]() mutable { std::vector<Row>().swap(rows); });
}

void CSearchResults::ReturnFreedMemory() {
    if (freeing_.joinable()) freeing_.join();
#if defined(__GLIBC__)
    // glibc keeps what was freed in the arena of the thread that allocated it, for that arena's
    // next allocations. A search's rows and batches come from the arenas of threads that have
    // ended, and the next search's threads may get others: without this the window keeps a list's
    // worth more now and then and never gives it back. Handing it back takes some milliseconds.
    freeing_ = std::thread([] { malloc_trim(0); });
#endif
}

void CSearchResults::WaitUntilFreed() {
    if (freeing_.joinable()) freeing_.join();
}

std::string CSearchResults::Path(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[static_cast<size_t>(row)].pathBytes;
}

void CSearchResults::SetSharedRoots(SharedRoots roots) {
    beginResetModel();
    roots_ = std::move(roots);
    endResetModel();
}

int CSearchResults::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CSearchResults::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CSearchResults::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    // The path column is narrower than most paths: the tip shows the whole of it.
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == PathColumn))
        return fromStore(index.column() == PathColumn ? roots_.Shown(row.pathBytes) : row.timeBytes);
    return {};
}

QVariant CSearchResults::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        if (section == PathColumn) return tr("文件(夹)路径名");
        if (section == TimeColumn) return tr("加入注释时间");
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}
