// The rows of the search result list: a found path and the time it was recorded.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <thread>
#include <vector>

#include "sharedroots.h"

class CSearchResults : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathColumn = 0, TimeColumn = 1, ColumnCount = 2 };

    explicit CSearchResults(QObject* parent = nullptr);
    ~CSearchResults() override;

    // Replaces the rows by those of a search: `values` holds four texts per file_info row
    // (id, pathname, description, dir); the path and its recorded time are listed.
    void SetRows(const std::vector<std::string>& values);
    // Adds the rows of one batch of a running search (four texts per row, as SetRows); the texts
    // are taken over.
    void AppendRows(std::vector<std::string>&& values);
    // Empties the list at once; a long list is freed apart from the window.
    void Clear();
    // After a search: the memory freed meanwhile (the list before, the search's own) goes back to
    // the system, apart from the window, where the C library would keep it.
    void ReturnFreedMemory();
    // Until the list before is freed and the memory returned (the benchmark reads the memory then).
    void WaitUntilFreed();
    // The row's path as the store has it (bytes; the list shows a decoded form of the path on
    // this machine, or of the kept form when its shared root is not mapped here).
    std::string Path(int row) const;
    // The roots the shown paths are turned into local paths with.
    void SetSharedRoots(SharedRoots roots);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The texts as the store has them; only the rows shown are decoded, when they are shown.
    struct Row {
        std::string pathBytes;
        std::string timeBytes;
    };
    std::vector<Row> rows_;
    SharedRoots roots_;
    std::thread freeing_;  // frees the rows of the list before, or returns freed memory
};
