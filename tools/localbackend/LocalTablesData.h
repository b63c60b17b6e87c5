#pragma once

// The rows and schema behind LocalTables, with the indexes that keep reads from growing with a
// table: an ordered index per column that queries order by, a hash index per column that they
// filter on or embed through, and one per unique constraint. Indexes are made on first use and
// kept up to date by every insert, update and delete after that.

#include "localbackend/LocalBackend.h"

#include <QSet>

#include <map>
#include <set>
#include <vector>

namespace kestro::localbackend {

namespace detail {
class LocalStore;

// Equality key of a JSON value (1 and 1.0 are one key; "1" is another). A UUID compares without
// regard to case, as the backend's uuid columns do (clients may send upper-case UUID text).
QString valueKey(const QJsonValue &value);
bool isUuidText(QStringView text);

// A column value made ready for ordering once, so sorting never converts JSON per comparison.
// Numbers, booleans and timestamps compare by value, other texts as text; values of different
// kinds compare by their equality keys. Null sorts on its own, by the query's null placement.
struct SortKey {
    enum class Kind : quint8 { Null, Number, Bool, Timestamp, Text, Other };
    Kind kind = Kind::Null;
    double number = 0;      // Number, Bool (0/1), Timestamp (ms since the epoch)
    QString text;           // the value's equality key (the text itself for texts)

    static SortKey of(const QJsonValue &value);
    bool isNull() const { return kind == Kind::Null; }
    // -1, 0, 1; both sides non-null.
    int compare(const SortKey &other) const;
};

// Text with every character case-folded, as a case-insensitive comparison folds them one by one.
QString caseFolded(QStringView text);

// Parses an ISO 8601 timestamp as the backend stores them (fractional seconds optional, "T" or a
// space); none for any other text.
std::optional<qint64> timestampMs(const QString &text);

// Why a value cannot be kept in its column, in the database's words.
struct ValueFault {
    QString code; // 22P02 text the type cannot read, 42804 another kind of JSON value,
                  // 22003 out of the type's range, 22001 too long
    QString message;
};

// What one value may hold when its column sets no bound of its own: far more than the app writes
// (a comment of 100 characters, a review of 280), so one user's rows cannot fill a response.
constexpr int kMaxTextLength = 10'000;           // characters of a text, or of each text of an array
constexpr qsizetype kMaxJsonLength = 256 * 1024; // characters of a jsonb value written as compact JSON
constexpr qsizetype kMaxArrayElements = 1'000;

// The database's name of a type, for messages ("bigint", "timestamp with time zone").
QString typeName(ColumnType type);
// Checks `value` for `column` and turns text the type reads into the stored form (a number given
// as text to a numeric column, "t" to a boolean one); null is always taken.
std::optional<ValueFault> storeAs(const Column &column, QJsonValue &value);
// A whole number as the database's integer types read text: optional spaces and sign, digits;
// none for any other text, `outOfRange` set when the digits do not fit `type` (BigInt, Integer).
std::optional<qint64> integerText(QStringView text, ColumnType type, bool *outOfRange = nullptr);
// A boolean as the database reads text ("t", "true", "yes", "on", "1", … in any case).
std::optional<bool> booleanText(QStringView text);

// Who sends a request, for the access rules.
struct Caller {
    QString userId;              // auth user id; empty when anonymous
    QSet<QString> profileIds;    // ids of the "profiles" rows whose user_id is the caller
    bool service = false;        // internal writes (sample data, procedures): no rules apply
};
} // namespace detail

struct LocalTables::Data {
    struct ForeignKey {
        QString name, table, column, refTable, refColumn;
    };

    struct OrderIndexEntry {
        detail::SortKey key;
        qint64 rid;
        // The row itself (a node of Table::rows, which never moves), so a walk of the index reads
        // rows without looking each one up. Not part of the order.
        const QJsonObject *row = nullptr;
        bool operator<(const OrderIndexEntry &other) const;
    };

    struct Table {
        QString name;
        QStringList primaryKey;
        QList<QStringList> uniques;
        bool strict = false;           // columns were declared
        bool implicitId = false;       // "id" was assumed before the primary key was declared
        QStringList columns;           // declared first, then every key ever written
        QHash<QString, Column> typed;  // declared columns with a type
        std::map<qint64, QJsonObject> rows;   // by rid: insertion order
        qint64 nextRid = 1;
        qint64 sequence = 0;
        QHash<QString, std::function<QJsonValue()>> defaults;
        AccessRule access;

        // Indexes, made on first use.
        QHash<QString, std::set<OrderIndexEntry>> orderIndexes;              // column -> ordered entries
        QHash<QString, QHash<QString, QList<qint64>>> hashIndexes;          // column -> value key -> rids
        QHash<QString, QHash<QString, QList<qint64>>> constraintIndexes;    // constraint -> composite key -> rids
        // How many non-null values of each kind a column holds, so an equality filter knows when
        // a hash lookup answers it exactly.
        struct Kinds { qint64 numbers = 0, texts = 0, timestamps = 0, others = 0; };
        QHash<QString, Kinds> kinds;
        // The case-folded text of a column's string values, indexed by rid (none for other
        // values), made on first use: what an "ilike" filter searches, so a search neither copies
        // nor folds each row's text.
        QHash<QString, std::vector<std::optional<QString>>> foldedColumns;

        bool hasColumn(const QString &column) const { return columns.contains(column); }
        ColumnType typeOf(const QString &column) const { return typed.value(column).type; }
        void noteColumns(const QJsonObject &row);
        // The unique constraints (primary key first) as name + columns.
        const QList<QPair<QString, QStringList>> &constraints() const;

        const std::set<OrderIndexEntry> &orderIndex(const QString &column);
        const QHash<QString, QList<qint64>> &hashIndex(const QString &column);
        const QHash<QString, QList<qint64>> &constraintIndex(const QPair<QString, QStringList> &constraint);
        // The folded text of row `rid`'s `column`, or null when the value is not a string.
        const QString *foldedText(const QString &column, qint64 rid);
        static QString compositeKey(const QStringList &columns, const QJsonObject &row, bool *hasNull = nullptr);

        // Row changes that keep every index current; they neither persist nor signal.
        qint64 add(const QJsonObject &row, qint64 rid = 0);
        void replace(qint64 rid, const QJsonObject &row);
        void erase(qint64 rid);
        void clearRows();

    private:
        void index(qint64 rid, const QJsonObject &row, bool adding);
        // constraints(), made again when the keys change (define(), unique()).
        mutable std::optional<QList<QPair<QString, QStringList>>> m_constraints;
        friend class kestro::localbackend::LocalTables;
    };

    explicit Data(LocalTables *owner) : owner(owner) {}

    Table *table(const QString &name);
    const Table *table(const QString &name) const;
    Table &ensure(const QString &name);

    // Fills omitted columns from defaults and an omitted integer "id" from the table's sequence.
    // A caller's explicit id never moves the sequence, as in the database: a later id the
    // sequence gives may then clash with it, and that one insert fails with 23505. The service's
    // own inserts (`seed`: the sample rows, a test's fixture) set the sequence past their ids,
    // as a seed script's setval does.
    QJsonObject withDefaults(Table &table, QJsonObject row, const QSet<QString> &given, bool seed = false);
    // Whether the table's "id" comes from its sequence.
    static bool sequenced(const Table &table);
    // The constraint that row `rid` (already in the table) shares with another row, or none.
    std::optional<QPair<QString, QStringList>> violation(Table &table, qint64 rid);

    // Persisting changes: every write through REST, the API or a procedure lands here.
    qint64 insertRow(Table &table, const QJsonObject &row);
    void updateRow(Table &table, qint64 rid, const QJsonObject &row);
    void deleteRow(Table &table, qint64 rid);
    void saveSequence(const Table &table);
    void emitChange(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &oldRecord);
    // Run by emitChange at once, inside the write's transaction (unlike `changed`, which waits
    // for the commit): what the backend keeps in step with a write, e.g. DerivedValues.h.
    using WriteHook = std::function<void(const QString &table, const QString &type, const QJsonObject &record,
                                         const QJsonObject &oldRecord)>;
    QList<WriteHook> writeHooks;

    // Statements: a request, a batch of the service's writes, one call of the LocalTables API. A
    // write hook runs with each row's change; a statement hook once, when the outermost statement
    // ends (before its transaction commits), so what many rows feed is worked out once per
    // statement and not once per row. Writes a statement hook makes join the statement that runs
    // it; a change made outside any statement is a statement of its own.
    QList<std::function<void()>> statementHooks;
    int statementDepth = 0;
    void beginStatement() { ++statementDepth; }
    void endStatement();

    // Checks (and turns into their stored form) the values `row` gives the table's typed columns.
    std::optional<detail::ValueFault> checkValues(const Table &table, QJsonObject &row) const;

    // Access rules.
    detail::Caller caller(const QString &userId);
    bool canRead(const Table &table, const QJsonObject &row, const detail::Caller &caller) const;
    bool owns(const Table &table, const QJsonObject &row, const detail::Caller &caller) const;
    // Whether the caller may write (change, delete, or leave as a new row) this row.
    bool mayWrite(const Table &table, const QJsonObject &row, const detail::Caller &caller) const;
    bool canWriteAny(const Table &table, const detail::Caller &caller) const;

    LocalTables *owner;
    detail::LocalStore *store = nullptr;
    QHash<QString, Table> tables;
    QList<ForeignKey> foreignKeys;
};

namespace detail {
// Keeps a statement open for its scope (LocalTables::Data::beginStatement).
class Statement {
public:
    explicit Statement(LocalTables::Data &data) : m_data(data) { m_data.beginStatement(); }
    ~Statement() { m_data.endStatement(); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

private:
    LocalTables::Data &m_data;
};
} // namespace detail

} // namespace kestro::localbackend
