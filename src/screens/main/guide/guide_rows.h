#pragma once

// The TV guide's rows and their cells as models for QML: a channel row per
// live channel, and for each row shown a model of its programmes. A row's
// cells live in C++ and are updated in place when its span moves (the cells
// that stay are kept, the ones that go or come are removed or inserted), so
// moving through the grid makes no JavaScript objects and keeps the cells'
// items that are still in the span.

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One channel row of the grid.
struct GuideRow {
    QString channelId; // the catalogue's id of the channel
    QString streamId;  // what the guide knows it by
    QString number; // the channel number (channel_numbers: the panel's num, else the position)
    QString name;
    QString logo;
    int channelIndex = -1; // in the live list the row came from
};

// One programme cell of a row.
struct GuideCell {
    qint64 id = 0;
    qint64 startMs = 0;
    qint64 stopMs = 0;
    QString title;
    QString color; // the genre's colour, empty without a category
    bool catchup = false;
    bool operator==(const GuideCell &) const = default;
};

// The cells of one row, by start.
class GuideCellModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideCells)
    QML_UNCREATABLE("reached through the guide's rows")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, StartRole, StopRole, TitleRole, TimesRole, ColorRole, CatchupRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's cells now: when the span slid, the cells both hold are kept.
    void setCells(std::vector<GuideCell> cells);
    const std::vector<GuideCell> &cells() const { return m_cells; }

    bool stale = true; // to be read again before it is shown

signals:
    void countChanged();

private:
    std::vector<GuideCell> m_cells;
};

// The rows of the group shown; a row's programmes are read when its delegate asks.
class GuideChannelModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideChannels)
    QML_UNCREATABLE("reached through the guide")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { NumberRole = Qt::UserRole + 1, NameRole, LogoRole, StreamIdRole, ProgrammesRole, LoadingRole };

    using ProgrammesOf = std::function<std::vector<GuideCell>(const GuideRow &row)>;
    using LoadingOf = std::function<bool(const GuideRow &row)>;
    GuideChannelModel(ProgrammesOf programmes, LoadingOf loading, QObject *parent = nullptr);
    ~GuideChannelModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<GuideRow> rows);
    const std::vector<GuideRow> &rows() const { return m_rows; }
    const GuideRow *rowAt(int row) const;
    std::optional<int> rowOf(const QString &streamId) const;
    // The cells of a row, read when stale (what its delegate shows).
    GuideCellModel *cellsAt(int row) const;
    // Every row's programmes read again (the span moved, the guide changed).
    void programmesChanged();
    void rowProgrammesChanged(int row);
    // The same when the programmes the rows hold still cover what they show:
    // the rows within reach of `around` (those a delegate shows) one per turn
    // of the event loop, nearest first, so no turn rebuilds every row's cells.
    void programmesChangedByRow(int around, int reach);

signals:
    void countChanged();

private:
    void rereadPendingRow();
    void markStale();
    void dropCells();

    ProgrammesOf m_programmes;
    LoadingOf m_loading;
    std::vector<GuideRow> m_rows;
    QHash<QString, int> m_rowOf;
    // The cells of rows a delegate asked for; kept so a row shown again is
    // updated in place rather than made anew.
    mutable std::vector<GuideCellModel *> m_cells;
    std::deque<int> m_pendingRows; // programmesChangedByRow's rows still to read
};
