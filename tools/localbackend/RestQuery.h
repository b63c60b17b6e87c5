#pragma once

// The PostgREST query language of the local backend: the parser for select lists, filters, order
// and preferences, and the evaluator that answers a read. A read runs filter -> order -> range and
// only then embeds and projects the rows it returns; filters, order and range are answered from
// the table's indexes where they can be.

#include "localbackend/LocalTablesData.h"

#include <QRegularExpression>

namespace kestro::localbackend::detail {

using Table = LocalTables::Data::Table;
using ForeignKey = LocalTables::Data::ForeignKey;

struct RestError {
    int status;
    QString code;
    QString message;
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
};

[[noreturn]] void fail(int status, const QString &code, const QString &message,
                       const QJsonValue &details = QJsonValue::Null, const QJsonValue &hint = QJsonValue::Null);

QString unquoteIdentifier(QString name);
// Splits at top-level `separator`, keeping quoted text and bracketed groups whole.
QStringList splitTopLevel(const QString &text, QChar separator);
QString asText(const QJsonValue &value);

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

struct Condition {
    enum class Kind { Leaf, Or, And };
    Kind kind = Kind::Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString value;
    QStringList list;
    QList<Condition> children;
    // Prepared once for like/ilike/match/imatch: a plain substring when the pattern is one, else
    // the compiled expression.
    std::shared_ptr<const QRegularExpression> regex;
    std::optional<QString> substring;
    QString foldedSubstring;   // for ilike: the substring case-folded
};

// Where a row lives in its table, so a filter may read the table's folded texts instead of the
// row's JSON.
struct RowAt {
    Table *table = nullptr;
    qint64 rid = 0;
};

// SQL's three-valued logic: none is "unknown" (a comparison with NULL), which no filter keeps.
std::optional<bool> evaluate(const Condition &c, const QJsonObject &row, const RowAt &at = {});
bool passes(const QList<Condition> &conditions, const QJsonObject &row, const RowAt &at = {});

struct OrderTerm {
    QString column;
    bool descending = false;
    bool nullsFirst = false;
    bool onEmbed() const { return column.contains(QLatin1Char('(')); }
};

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

// Bounds on what one request may ask for, so no request can take the server from the others.
constexpr int kMaxLogicDepth = 8;       // or=(and(or(…))) nesting
constexpr int kMaxEmbedDepth = 4;       // select=a(b(c(d(…))))
// Rows looked at or written for embeds and results, and bytes of the result, per request.
constexpr qint64 kMaxWorkUnits = 1'000'000;
constexpr qint64 kMaxResultBytes = 64 * 1024 * 1024;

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
    class ObjectWriter;
    struct Candidate {
        qint64 rid;
        const QJsonObject *row;
        std::optional<QByteArray> shaped;   // the row's JSON, once written
    };

    void resolve(QList<SelectItem> &items, const Table &table);
    void resolveEmbed(SelectItem &item, const Table &table);
    void checkColumn(const Table &table, const QString &column) const;
    QString embedTarget(const SelectItem &item) const;
    bool isOneToOne(const ForeignKey &fk) const;
    bool shapingFilters(const QList<SelectItem> &items) const;
    // Appends the row shaped by `items` as a JSON object, straight from the stored row. False,
    // with nothing appended, when an inner embed matches no row.
    bool write(QByteArray &out, Table &table, const QJsonObject &row, const QList<SelectItem> &items, const QString &path,
               bool stripNulls);
    bool writeMembers(ObjectWriter &object, QByteArray &out, Table &table, const QJsonObject &row,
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
    // Counts `units` of work and fails the request once it has done more than its budget.
    void spend(qint64 units, const QByteArray &out);
};

} // namespace kestro::localbackend::detail
