#pragma once

// The TV guide's rows and their cells as models for QML: a channel row per
// live channel, and the cells of the row a delegate shows. A row's cells are
// read into C++ when first shown and kept; the delegate's cells model
// (`GuideCells`, one per delegate, not per row) follows its row and updates
// in place: when the span moves the cells that stay are kept, the ones that
// go or come are removed or inserted, and when the delegate is reused for
// another row (the list's reuseItems) its cells' items take the new row's
// programmes instead of being made anew. Moving through the grid makes no
// JavaScript objects and, once the list's delegates exist, no items but the
// few cells one row has more than another.

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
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

// The rows of the group shown; a row's programmes are read when its delegate asks.
class GuideChannelModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideChannels)
    QML_UNCREATABLE("reached through the guide")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { NumberRole = Qt::UserRole + 1, NameRole, LogoRole, StreamIdRole, LoadingRole };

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
    // The cells of a row, read when stale (what its delegate shows); null
    // for a row that is not there.
    const std::vector<GuideCell> *cellsAt(int row) const;
    // Every row's programmes read again (the span moved, the guide changed).
    void programmesChanged();
    void rowProgrammesChanged(int row);
    // The same when the programmes the rows hold still cover what they show:
    // the rows within reach of `around` (those a delegate shows) one per turn
    // of the event loop, nearest first, so no turn rebuilds every row's cells.
    void programmesChangedByRow(int around, int reach);

signals:
    void countChanged();
    // The programmes of rows first..last are to be read again: the cells
    // models showing them read them now.
    void cellsChanged(int first, int last);

private:
    struct RowCells {
        std::vector<GuideCell> cells;
        bool stale = true; // to be read again before it is shown
    };
    void rowsChanged(int first, int last);
    void rereadPendingRow();
    void markStale();

    ProgrammesOf m_programmes;
    LoadingOf m_loading;
    std::vector<GuideRow> m_rows;
    QHash<QString, int> m_rowOf;
    // The cells of the rows a delegate asked for, kept until they are stale.
    mutable std::vector<RowCells> m_cells;
    std::deque<int> m_pendingRows; // programmesChangedByRow's rows still to read
};

// The cells a row's delegate shows, by start: those of `row` in `channels`.
class GuideCellModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideCells)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(GuideChannelModel *channels READ channels WRITE setChannels NOTIFY channelsChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY rowChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, StartRole, StopRole, TitleRole, TimesRole, ColorRole, CatchupRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    GuideChannelModel *channels() const { return m_channels; }
    void setChannels(GuideChannelModel *channels);
    int row() const { return m_row; }
    void setRow(int row);
    // The row's cells read again: a delegate the list reuses for the row it
    // had (after the rows were set anew) calls it.
    Q_INVOKABLE void reread();

    // The cells now. When the span slid, the cells both hold are kept;
    // otherwise the cells there are given the new ones' data in place and
    // only the count's difference is inserted or removed.
    void setCells(const std::vector<GuideCell> &cells);
    const std::vector<GuideCell> &cells() const { return m_cells; }

signals:
    void countChanged();
    void channelsChanged();
    void rowChanged();

private:
    QPointer<GuideChannelModel> m_channels;
    QMetaObject::Connection m_watch;
    int m_row = -1;
    std::vector<GuideCell> m_cells;
};
