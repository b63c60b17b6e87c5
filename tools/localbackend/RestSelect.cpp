/*
 * Parses a select parameter into a tree of SelectItem values, resolves that tree against the
 * tables and foreign keys, and writes each row as JSON with its embedded related rows. parseSelect
 * strips whitespace outside quotes and hands the text to SelectParser, a recursive descent over
 * one shared position. Query::resolve must run over the items before writing, since it fills each
 * embed's foreign key, direction and count-only flag, which writeMembers reads. write and
 * writeMembers call each other once per embed level and charge every row and member to the
 * request's work through spend. A row whose inner embed finds nothing is refused: write returns
 * false and the caller leaves that row out.
 */
#include "localbackend/JsonWriter.h"
#include "localbackend/RestQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVarLengthArray>

#include <algorithm>

namespace kestro::localbackend::detail {

namespace {

// Removes whitespace outside double quotes and keeps the quotes themselves; a quote preceded by a
// backslash does not open or close quoting, so a, "b c" , d becomes a,"b c",d.
QString stripWhitespace(const QString &text)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"') && (i == 0 || text[i - 1] != QLatin1Char('\\')))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

// Reads the stripped text left to right with m_pos as its only cursor; parseList and parseItem
// call each other for nested parentheses, and m_depth counts the embeds currently open.
class SelectParser {
public:
    explicit SelectParser(QString text) : m_text(std::move(text)) {}

    QList<SelectItem> parse()
    {
        QList<SelectItem> items = parseList();
        // Text left over after the list, such as a stray closing parenthesis at the top level,
        // fails at that position.
        if (m_pos != m_text.size())
            failHere();
        return items;
    }

private:
    [[noreturn]] void failHere()
    {
        // Throws through parseFailure with the 1-based column of m_pos and at most the first 200
        // characters of the text; at the end of the text it reports "end of input" as the
        // unexpected thing.
        parseFailure(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)").arg(m_text.left(200)).arg(m_pos + 1),
                     QStringLiteral("unexpected \"%1\" expecting field name (* or [a..z0..9_$]), \"...\" or \")\"")
                         .arg(m_pos < m_text.size() ? QString(m_text[m_pos]) : QStringLiteral("end of input")));
    }

    QList<SelectItem> parseList()
    {
        QList<SelectItem> items;
        // Stops at the first character after an item that is not a comma and leaves a closing
        // parenthesis or the end of text for the caller to check; a trailing comma makes the next
        // parseItem fail on an empty token.
        while (true) {
            items.append(parseItem());
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            return items;
        }
    }

    SelectItem parseItem()
    {
        SelectItem item;
        // A leading "..." marks a spread embed, whose members are written into the parent object
        // instead of under a key of their own.
        if (m_text.mid(m_pos, 3) == QLatin1String("...")) {
            item.spread = true;
            m_pos += 3;
        }
        QString token;
        bool quoted = false;
        // Collects everything up to the next comma or parenthesis outside double quotes, so a
        // quoted name may contain those characters.
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')')))
                break;
            token += c;
            ++m_pos;
        }
        // An empty token fails, as in ",,", "a," or a "(" with no name before it.
        if (token.isEmpty())
            failHere();
        // cast
        const qsizetype castAt = token.indexOf(QLatin1String("::"));
        // The cast is split off first because "::" itself contains colons: for "total:price::text"
        // the cast is "text", then "total" becomes the alias and "price" the name. Both splits
        // take the first occurrence and ignore quoting.
        if (castAt >= 0) {
            item.cast = token.mid(castAt + 2);
            token.truncate(castAt);
        }
        // alias
        const qsizetype colon = token.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            item.alias = unquoteIdentifier(token.left(colon));
            token = token.mid(colon + 1);
        }
        // hints
        QStringList parts = token.split(QLatin1Char('!'));
        // After the name, "inner" sets inner, "left" is accepted and changes nothing, and any
        // other part becomes the hint, with the last one winning; "author!creator_id!inner" gives
        // name author, hint creator_id and inner.
        item.name = unquoteIdentifier(parts.takeFirst());
        for (const QString &part : parts) {
            if (part == QLatin1String("inner"))
                item.inner = true;
            else if (part == QLatin1String("left"))
                continue;
            else
                item.hint = unquoteIdentifier(part);
        }
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('(')) {
            // m_depth is raised before the check, so four nested embeds pass and a fifth, as in
            // a(b(c(d(e())))), fails.
            if (++m_depth > kMaxEmbedDepth)
                parseFailure(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)").arg(m_text.left(200)).arg(m_pos + 1),
                             QStringLiteral("embeds may nest at most %1 deep").arg(kMaxEmbedDepth));
            ++m_pos;
            item.kind = SelectItem::Kind::Embed;
            // "()" leaves children empty rather than calling parseList, which would fail on the
            // empty token.
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(')')) {
                // An empty embed only filters.
            } else {
                item.children = parseList();
            }
            // Every embed opened must be closed here; lowering m_depth afterwards keeps sibling
            // embeds at the same level from adding up.
            if (m_pos >= m_text.size() || m_text[m_pos] != QLatin1Char(')'))
                failHere();
            ++m_pos;
            --m_depth;
        } else if (item.name == QLatin1String("*")) {
            item.kind = SelectItem::Kind::Star;
        }
        return item;
    }

    QString m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace

// Whitespace is removed before parsing, so the columns reported in parse errors count positions in
// the stripped text.
QList<SelectItem> parseSelect(const QString &text)
{
    return SelectParser(stripWhitespace(text)).parse();
}

// Fills fk, toMany and countOnly on every embed, which writing depends on. Star items are never
// checked, and columns are checked only against strict tables.
void Query::resolve(QList<SelectItem> &items, const Table &table)
{
    for (SelectItem &item : items) {
        if (item.kind == SelectItem::Kind::Column) {
            checkColumn(table, item.name);
        } else if (item.kind == SelectItem::Kind::Embed) {
            resolveEmbed(item, table);
            const Table *target = m_data.table(embedTarget(item));
            // An embed whose only child is an unaliased "count" becomes a count of matching rows,
            // unless the target has a real count column; that child is then not checked as a
            // column.
            item.countOnly = item.children.size() == 1 && item.children[0].kind == SelectItem::Kind::Column
                && item.children[0].name == QLatin1String("count") && item.children[0].alias.isEmpty()
                && !target->hasColumn(QStringLiteral("count"));
            if (!item.countOnly)
                resolve(item.children, *target);
        }
    }
}

void Query::checkColumn(const Table &table, const QString &column) const
{
    if (table.strict && !table.hasColumn(column))
        fail(400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
}

QString Query::embedTarget(const SelectItem &item) const
{
    // To-many embeds read rows from the table that holds the foreign key; to-one embeds read from
    // the table it references.
    return item.toMany ? item.fk->table : item.fk->refTable;
}

bool Query::isOneToOne(const ForeignKey &fk) const
{
    // A to-many relationship still embeds as one object when the foreign key column alone is the
    // child table's primary key or a single-column unique key, since each parent then has at most
    // one child.
    const Table *t = m_data.table(fk.table);
    if (t->primaryKey == QStringList{fk.column})
        return true;
    return t->uniques.contains(QStringList{fk.column});
}

void Query::resolveEmbed(SelectItem &item, const Table &table)
{
    struct Candidate {
        const ForeignKey *fk;
        bool toMany;
    };
    QList<Candidate> candidates;
    // Each foreign key can match in either direction: many-to-one when the current table holds a
    // key pointing at the named table, one-to-many when the named table holds a key pointing here.
    // A key from a table to itself adds both and so always fails as ambiguous.
    for (const ForeignKey &fk : m_data.foreignKeys) {
        // A hint keeps only the key with that constraint name or that column.
        const bool hintOk = item.hint.isEmpty() || item.hint == fk.name || item.hint == fk.column;
        if (!hintOk)
            continue;
        if (fk.table == table.name && fk.refTable == item.name)
            candidates.append({&fk, false});
        if (fk.refTable == table.name && fk.table == item.name)
            candidates.append({&fk, true});
    }
    if (candidates.isEmpty()) {
        fail(400, QStringLiteral("PGRST200"),
             QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache").arg(table.name, item.name),
             item.hint.isEmpty()
                 ? QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema 'public', but no matches were found.").arg(table.name, item.name)
                 : QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' using the hint '%3' in the schema 'public', but no matches were found.").arg(table.name, item.name, item.hint));
    }
    // More than one candidate fails with status 300, listing each relationship together with a
    // hint such as 'profiles!tracks_creator_id_fkey' that names the key to use.
    if (candidates.size() > 1) {
        QJsonArray details;
        QStringList hints;
        for (const Candidate &c : candidates) {
            details.append(QJsonObject{{QStringLiteral("cardinality"), c.toMany ? QStringLiteral("one-to-many") : QStringLiteral("many-to-one")},
                                       {QStringLiteral("embedding"), QStringLiteral("%1 with %2").arg(table.name, item.name)},
                                       {QStringLiteral("relationship"), QStringLiteral("%1 using %2(%3) and %4(%5)")
                                                                            .arg(c.fk->name, c.fk->table, c.fk->column, c.fk->refTable, c.fk->refColumn)}});
            hints.append(QStringLiteral("'%1!%2'").arg(item.name, c.fk->name));
        }
        fail(300, QStringLiteral("PGRST201"),
             QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'").arg(table.name, item.name),
             details,
             QStringLiteral("Try changing '%1' to one of the following: %2. Find the desired relationship in the 'details' key.")
                 .arg(item.name, hints.join(QStringLiteral(", "))));
    }
    // fail throws, so only a single candidate reaches this point.
    item.fk = candidates.first().fk;
    item.toMany = candidates.first().toMany;
}

// True when some child is an inner embed, the only kind of item that can make write refuse a row.
bool Query::shapingFilters(const QList<SelectItem> &items) const
{
    return std::any_of(items.begin(), items.end(),
                       [](const SelectItem &item) { return item.kind == SelectItem::Kind::Embed && item.inner; });
}

bool Query::write(QByteArray &out, Table &table, const QJsonObject &row, const QList<SelectItem> &items, const QString &path,
                  bool stripNulls)
{
    // Each object costs one unit of work before any of its members are charged.
    spend(1, out);
    JsonObjectWriter object(out);
    // A refused row is abandoned rather than closed, and false tells the caller to leave it out.
    if (!writeMembers(object, out, table, row, items, path, stripNulls)) {
        object.abandon();
        return false;
    }
    object.close();
    return true;
}

// Appends the members for items to an object that is already open; spread embeds call it again on
// the same object. Returns false as soon as an inner embed has no shaped match, and leaves what
// was already written for the caller to roll back or abandon.
bool Query::writeMembers(JsonObjectWriter &object, QByteArray &out, Table &table, const QJsonObject &row,
                         const QList<SelectItem> &items, const QString &path, bool stripNulls)
{
    // With stripNulls a null or missing value is dropped instead of written; nested objects are
    // written with stripNulls off, and only spread embeds pass it on.
    auto column = [&](const QString &key, const QJsonValue &value) {
        if (stripNulls && (value.isNull() || value.isUndefined())) {
            object.drop(key);
            return;
        }
        object.member(key);
        appendJsonValue(out, value);
    };
    for (const SelectItem &item : items) {
        // Every member written counts, so a select list that repeats "*" thousands of times costs
        // what it writes.
        spend(item.kind == SelectItem::Kind::Star ? table.columns.size() : 1, out);
        switch (item.kind) {
        case SelectItem::Kind::Star:
            // Every key a row holds is one of the table's columns.
            for (const QString &name : table.columns)
                column(name, row.value(name));
            break;
        case SelectItem::Kind::Column: {
            QJsonValue value = row.value(item.name);
            // Only the text cast changes the value; any other cast leaves it as it is, and null
            // stays null.
            if (!item.cast.isEmpty() && item.cast == QLatin1String("text") && !value.isNull() && !value.isUndefined())
                value = asText(value);
            column(item.key(), value);
            break;
        }
        case SelectItem::Kind::Embed: {
            // childPath is the key for this embed's options (conditions, order, offset, limit); an
            // embed with none set uses a default EmbedOptions.
            const QString childPath = embedPath(path, item.key());
            Table &target = *m_data.table(embedTarget(item));
            static const EmbedOptions none;
            const auto found = m_options.constFind(childPath);
            const EmbedOptions &opts = found == m_options.constEnd() ? none : *found;
            // For many-to-one, this row's foreign key column is looked up in the target's
            // referenced column; for to-many, this row's referenced column is looked up in the
            // target's foreign key column.
            const QString &localColumn = item.toMany ? item.fk->refColumn : item.fk->column;
            const QString &remoteColumn = item.toMany ? item.fk->column : item.fk->refColumn;
            const QJsonValue localValue = row.value(localColumn);
            QVarLengthArray<const QJsonObject *, 4> matches;
            // A null or missing local value matches nothing.
            if (!localValue.isNull() && !localValue.isUndefined()) {
                const auto &index = target.hashIndex(remoteColumn);
                const auto bucket = index.constFind(valueKey(localValue));
                if (bucket != index.constEnd()) {
                    // Every row in the bucket is charged before read access and conditions are
                    // checked, so rows the caller may not see still cost work.
                    spend(bucket->size(), out);
                    QVarLengthArray<qint64, 4> rids(bucket->cbegin(), bucket->cend());
                    // Sorting the row ids puts matches in ascending id order, whatever order the
                    // index bucket holds them in.
                    std::sort(rids.begin(), rids.end());
                    for (qint64 rid : rids) {
                        const QJsonObject &candidate = target.rows.at(rid);
                        if (!m_data.canRead(target, candidate, m_caller))
                            continue;
                        const bool passed = passes(opts.conditions, candidate, {&target, rid, &m_work});
                        spend(0, out);
                        if (passed)
                            matches.append(&candidate);
                    }
                }
            }
            const bool toOne = !item.toMany || isOneToOne(*item.fk);
            // A count-only embed writes {"count":N}, wrapped in an array when the embed is
            // to-many: three matching rows give [{"count":3}].
            if (item.countOnly) {
                if (item.inner && matches.isEmpty())
                    return false;
                object.member(item.key());
                const QByteArray count = "{\"count\":" + QByteArray::number(matches.size()) + '}';
                out += toOne ? count : '[' + count + ']';
                break;
            }
            if (toOne) {
                // The first match that shapes (an inner embed of its own may refuse one).
                bool shaped = false;
                // Tries the matches in id order and keeps the first that shapes; a spread rolls
                // back the members a refused match wrote, and a nested object drops its key again.
                for (const QJsonObject *match : matches) {
                    if (item.spread) {
                        const JsonObjectWriter::Mark before = object.mark();
                        if ((shaped = writeMembers(object, out, target, *match, item.children, childPath, stripNulls)))
                            break;
                        object.rollback(before);
                    } else {
                        object.member(item.key());
                        if ((shaped = write(out, target, *match, item.children, childPath, false)))
                            break;
                        object.dropLast();
                    }
                }
                // With no shaped match, an inner embed refuses the parent row, a plain one is
                // written as null (or dropped under stripNulls), and a spread adds nothing.
                if (!shaped) {
                    if (item.inner)
                        return false;
                    if (!item.spread)
                        column(item.key(), QJsonValue());
                }
                break;
            }
            // To-many: the matches that shape, ordered and paged.
            struct Child {
                const QJsonObject *row;
                std::optional<QByteArray> json;
            };
            const bool mayRefuse = shapingFilters(item.children);
            const bool orderByEmbed = std::any_of(opts.order.begin(), opts.order.end(), [](const OrderTerm &t) { return t.onEmbed(); });
            QList<Child> children;
            for (const QJsonObject *match : matches) {
                Child child{match, std::nullopt};
                // Children are written in advance when one of them may refuse, so that refused
                // rows are gone before offset and limit count, or when ordering needs the embedded
                // shape; otherwise each is written only once it falls inside the page.
                if (mayRefuse || orderByEmbed) {
                    child.json.emplace();
                    if (!write(*child.json, target, *match, item.children, childPath, false))
                        continue;
                }
                children.append(std::move(child));
            }
            // This check runs before paging, so a page that offset leaves empty still keeps the
            // parent and writes [].
            if (item.inner && children.isEmpty())
                return false;
            sortByTerms(children, opts.order, [&](const Child &child) {
                // When ordering refers to an embed, the prewritten JSON is parsed back so that
                // orderKeys can read values from it.
                const std::optional<QJsonObject> shape = orderByEmbed ? std::optional(QJsonDocument::fromJson(*child.json).object()) : std::nullopt;
                return orderKeys(opts.order, *child.row, shape);
            });
            object.member(item.key());
            out += '[';
            qint64 skipped = 0;
            qint64 written = 0;
            // Offset skips children first, then limit caps what is written: with offset 1 and
            // limit 2 over five children, the second and third are written.
            for (const Child &child : std::as_const(children)) {
                if (skipped++ < opts.offset)
                    continue;
                if (opts.limit && written >= *opts.limit)
                    break;
                if (written++ > 0)
                    out += ',';
                if (child.json) {
                    out += *child.json;
                    spend(0, out);
                } else {
                    // The result is not checked because, with no inner embed among the children
                    // (mayRefuse false), write cannot refuse.
                    write(out, target, *child.row, item.children, childPath, false);
                }
            }
            out += ']';
            break;
        }
        }
    }
    return true;
}

} // namespace kestro::localbackend::detail
