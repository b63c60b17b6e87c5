#pragma once

// The PostgREST query language of the local backend. A read runs filter -> order -> range and
// only then embeds and projects the rows it returns; filters, order and range are answered from
// the table's indexes where they can be. The stages live in files of their own:
//   RestSyntax   errors, bounds and the small readers every stage shares
//   RestFilter   filters and logic trees: parse and evaluate
//   RestOrder    order terms and the sort by them
//   RestSelect   the select list, embeds and the projection of rows into JSON (Query::write)
//   JsonWriter   the JSON the projection writes
//   RestPaging   which rows a read or write takes, and the page of them (Query::page)
//   RestQuery    the query string read into those pieces (Query::read) and the Prefer header

#include "localbackend/RestFilter.h"
#include "localbackend/RestOrder.h"
#include "localbackend/RestSyntax.h"

namespace kestro::localbackend::detail {

class JsonObjectWriter;

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;
    QString alias;
    QString hint;
    QString cast;
    bool inner = false;
    bool spread = false;
    QList<SelectItem> children;

    // Resolved for embeds.
    const ForeignKey *fk = nullptr;
    bool toMany = false;     // the embedded table points at us
    bool countOnly = false;

    const QString &key() const { return alias.isEmpty() ? name : alias; }
};

// The path of an embed keyed `key` below the embed at `parent` ("" for the top level), as
// filters and embedded options name it ("a.b").
inline QString embedPath(const QString &parent, const QString &key)
{
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

// Parses a select list ("a,b:c,d(e,f)", whitespace outside quotes ignored).
QList<SelectItem> parseSelect(const QString &text);

struct EmbedOptions {
    QList<Condition> conditions;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    qint64 offset = 0;
};

struct Prefer {
    QString returnMode;   // "minimal" (default), "representation", "headers-only"
    QString count;
    QString resolution;
    QString missing;
};
Prefer parsePrefer(const QByteArray &header);

// Query-string names that are never filters.
bool isReservedParameter(const QString &name);

class Query {
public:
    Query(LocalTables::Data &data, Table &table, Caller caller);

    // Reads select, filters and embedded options from the request's query string.
    void read(const RecordedRequest &request);

    const EmbedOptions &top() const { return m_top; }
    const Caller &caller() const { return m_caller; }

    // Rows shaped by the select list, as the JSON text of an array.
    struct Shaped {
        QByteArray json;
        qint64 count = 0;
    };
    struct Page : Shaped {
        qint64 offset = 0;
        qint64 total = -1;     // -1 unless counted
    };
    // Leaves out the top-level members that are null (Accept: ...;nulls=stripped).
    void setStripNulls(bool strip) { m_stripNulls = strip; }

    // The rows a GET returns: matched, ordered and paged, then shaped.
    Page page(qint64 offset, std::optional<qint64> limit, bool count);
    // What page() says of its rows (how many, and the count), for a reply without a body: the
    // matches are counted, never ordered or written.
    Page pageHead(qint64 offset, std::optional<qint64> limit, bool count);

    // The rows that the top-level filters and `allowed` keep, in insertion order (writes).
    QList<qint64> matching(const std::function<bool(const QJsonObject &)> &allowed);

    // Shapes rows by the select list, as a write's representation.
    Shaped represent(const QList<QJsonObject> &rows);

private:
    struct Candidate {
        qint64 rid;
        const QJsonObject *row;
        std::optional<QByteArray> shaped;   // the row's JSON, once written
    };

    void resolve(QList<SelectItem> &items, const Table &table);
    void resolveEmbed(SelectItem &item, const Table &table);
    void checkColumn(const Table &table, const QString &column) const;
    void checkTargetList(const QList<SelectItem> &items, const Table &table) const;
    QString embedTarget(const SelectItem &item) const;
    bool isOneToOne(const ForeignKey &fk) const;
    bool shapingFilters(const QList<SelectItem> &items) const;
    // Appends the row shaped by `items` as a JSON object, straight from the stored row. False,
    // with nothing appended, when an inner embed matches no row.
    bool write(QByteArray &out, Table &table, const QJsonObject &row, const QList<SelectItem> &items, const QString &path,
               bool stripNulls);
    bool writeMembers(JsonObjectWriter &object, QByteArray &out, Table &table, const QJsonObject &row,
                      const QList<SelectItem> &items, const QString &path, bool stripNulls);
    // Whether the row passes the top-level filters, the read rule and (when inner embeds filter)
    // its shaping; the shaped row is kept so it is written once.
    bool accept(Candidate &candidate);
    std::optional<QList<qint64>> indexedCandidates() const;
    // Every row the top-level equality filters may keep (all rows when none narrows), by rid.
    void forEachCandidate(const std::function<void(qint64 rid, const QJsonObject &row)> &visit) const;

    LocalTables::Data &m_data;
    Table &m_table;
    Caller m_caller;
    QList<SelectItem> m_select;
    EmbedOptions m_top;
    QHash<QString, EmbedOptions> m_options;   // by embed path (keys joined with ".")
    bool m_filtersByShape = false;
    bool m_stripNulls = false;
    qint64 m_work = 0;
    qint64 m_heldBytes = 0; // rows shaped ahead of the page (accept())
    // Counts `units` of work and fails the request once it has done more than its budget, or
    // once `out` (or `held` bytes kept for it) is beyond what one response may hold.
    void spend(qint64 units, const QByteArray &out, qint64 held = 0);
};

} // namespace kestro::localbackend::detail
