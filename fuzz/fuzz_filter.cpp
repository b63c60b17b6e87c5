// The REST filter encoder: user text inside filters, in.(…) lists and or=(…)/and=(…) trees is
// quoted and percent-encoded so that it can never change a filter's structure. Each input
// builds a filter tree, encodes it as it is sent, then decodes it again with the PostgREST
// grammar (read independently here) and must get exactly the same tree back.

#include "FuzzInput.h"
#include "backend/Http.h"
#include "backend/rest/Filter.h"

#include <QStringList>

using namespace kestro::backend;
using kestro::fuzz::FuzzInput;

namespace {

// The columns a generated term or list may use; each is letters only, so identifier() reads it
// back whole and only values carry fuzzed text.
const QStringList kColumns = {QStringLiteral("title"), QStringLiteral("handle"), QStringLiteral("id"),
                              QStringLiteral("genre")};
// Every name here reads back through identifier(); "in" is left out so that a term never reads
// back as a list, and encode() sends anything not matched earlier, here "is", to Condition::is.
const QStringList kOperators = {QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"),
                                QStringLiteral("gte"), QStringLiteral("lt"), QStringLiteral("lte"),
                                QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("is")};

// The tree as built, and as read back.
struct Node {
    // Fields a kind does not use stay empty on both sides, so the defaulted operator== compares
    // whole trees field by field, children included.
    enum class Kind { Term, In, And, Or } kind = Kind::Term;
    bool negated = false;
    QString column;
    QString op;
    QString value;
    QStringList list;
    QList<Node> children;

    bool operator==(const Node &) const = default;
};

// Depth bounds the nesting: below 3 all four kinds can come up, at 3 only Term or In. Starting
// from depth 1, groups therefore appear at depths 1 and 2 at most, and everything at depth 3 is a
// leaf.
Node generate(FuzzInput &input, int depth)
{
    Node node;
    const int kind = input.below(depth < 3 ? 4 : 2);
    node.negated = input.flag();
    if (kind == 0) {
        node.kind = Node::Kind::Term;
        node.column = kColumns.at(input.below(int(kColumns.size())));
        node.op = kOperators.at(input.below(int(kOperators.size())));
        node.value = input.text(24);
    } else if (kind == 1) {
        node.kind = Node::Kind::In;
        node.column = kColumns.at(input.below(int(kColumns.size())));
        // A count of zero gives an empty list, which the reader accepts only as ")" directly after
        // "(".
        for (int i = input.below(4); i > 0; --i)
            node.list.append(input.text(12));
    } else {
        node.kind = kind == 2 ? Node::Kind::And : Node::Kind::Or;
        // Groups get 1 to 3 children, never none, because Reader::group() needs at least one
        // condition before ")".
        for (int i = 1 + input.below(3); i > 0; --i)
            node.children.append(generate(input, depth + 1));
    }
    return node;
}

Condition encode(const Node &node)
{
    // Placeholder only; every branch of the switch below replaces it.
    Condition condition = Condition::eq(node.column, node.value);
    switch (node.kind) {
    case Node::Kind::Term:
        if (node.op == QLatin1String("eq"))
            condition = Condition::eq(node.column, node.value);
        else if (node.op == QLatin1String("neq"))
            condition = Condition::neq(node.column, node.value);
        else if (node.op == QLatin1String("gt"))
            condition = Condition::gt(node.column, node.value);
        else if (node.op == QLatin1String("gte"))
            condition = Condition::gte(node.column, node.value);
        else if (node.op == QLatin1String("lt"))
            condition = Condition::lt(node.column, node.value);
        else if (node.op == QLatin1String("lte"))
            condition = Condition::lte(node.column, node.value);
        else if (node.op == QLatin1String("like"))
            condition = Condition::like(node.column, node.value);
        else if (node.op == QLatin1String("ilike"))
            condition = Condition::ilike(node.column, node.value);
        else
            condition = Condition::is(node.column, node.value);
        break;
    case Node::Kind::In: {
        QList<Value> values;
        for (const QString &each : node.list)
            values.append(Value(each));
        condition = Condition::in(node.column, values);
        break;
    }
    case Node::Kind::And:
    case Node::Kind::Or: {
        QList<Condition> children;
        for (const Node &child : node.children)
            children.append(encode(child));
        condition = node.kind == Node::Kind::And ? Condition::all(children) : Condition::any(children);
        break;
    }
    }
    // Negation wraps the finished condition, whether term, list or group; the reader expects it
    // before a group's name and after a term's column.
    return node.negated ? Condition::negated(condition) : condition;
}

// ---- the grammar, read back -------------------------------------------------------------------

class Reader {
public:
    // Holds the rendered text and a cursor; take() moves the cursor only on a match, while value()
    // and identifier() move it as they scan.
    explicit Reader(QString text)
        : m_text(std::move(text))
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    bool take(QStringView token)
    {
        if (!QStringView(m_text).mid(m_pos).startsWith(token))
            return false;
        m_pos += token.size();
        return true;
    }

    // A list element or a value: double-quoted with backslash escapes, or a bare run up to the
    // next "," or ")".
    std::optional<QString> value()
    {
        // Inside quotes a backslash takes the next character literally, so "a\"b" reads as a"b. A
        // trailing backslash or a missing closing quote gives nullopt.
        if (take(u"\"")) {
            QString out;
            while (!atEnd()) {
                const QChar c = m_text.at(m_pos++);
                if (c == u'\\') {
                    if (atEnd())
                        return std::nullopt;
                    out += m_text.at(m_pos++);
                } else if (c == u'"') {
                    return out;
                } else {
                    out += c;
                }
            }
            return std::nullopt;   // unterminated
        }
        // A bare value stops before "," or ")" and leaves them for the caller. It may be empty; in
        // "abc)" it reads "abc".
        const qsizetype start = m_pos;
        while (!atEnd() && m_text.at(m_pos) != u',' && m_text.at(m_pos) != u')')
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    std::optional<QString> identifier()
    {
        const qsizetype start = m_pos;
        // QChar::isLetterOrNumber also accepts non-ASCII letters; an empty run is no identifier.
        while (!atEnd() && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == u'_'))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }

    bool peek(QStringView token) const { return QStringView(m_text).mid(m_pos).startsWith(token); }

    std::optional<Node> condition()
    {
        Node node;
        // A group is negated before its name ("not.and(…)"), a term after its column.
        if (peek(u"not.and(") || peek(u"not.or(")) {
            // "not." is consumed only after the whole "not.and(" or "not.or(" was seen, so a term
            // whose column is called not keeps its name.
            take(u"not.");
            node.negated = true;
        }
        if (take(u"and(")) {
            node.kind = Node::Kind::And;
            return group(std::move(node));
        }
        if (take(u"or(")) {
            node.kind = Node::Kind::Or;
            return group(std::move(node));
        }
        // Anything not opening a group must be column, ".", optional "not.", operator, ".".
        const auto column = identifier();
        if (!column || !take(u"."))
            return std::nullopt;
        node.column = *column;
        if (take(u"not."))
            node.negated = true;
        const auto op = identifier();
        if (!op || !take(u"."))
            return std::nullopt;
        // Only the operator "in" switches to the parenthesised list form.
        if (*op == QLatin1String("in")) {
            node.kind = Node::Kind::In;
            if (!take(u"("))
                return std::nullopt;
            if (take(u")"))
                return node;
            // After each element, ")" ends the list and "," continues it; any other character
            // fails the parse.
            for (;;) {
                const auto element = value();
                if (!element)
                    return std::nullopt;
                node.list.append(*element);
                if (take(u")"))
                    return node;
                if (!take(u","))
                    return std::nullopt;
            }
        }
        // Any other operator name is taken as is; the rest of the text up to "," or ")" is its
        // value.
        node.kind = Node::Kind::Term;
        node.op = *op;
        const auto text = value();
        if (!text)
            return std::nullopt;
        node.value = *text;
        return node;
    }

private:
    // Called with "and(" or "or(" already consumed; ")" closes the group, "," asks for another
    // child.
    std::optional<Node> group(Node node)
    {
        for (;;) {
            auto child = condition();
            if (!child)
                return std::nullopt;
            node.children.append(*child);
            if (take(u")"))
                return node;
            if (!take(u","))
                return std::nullopt;
        }
    }

    QString m_text;
    // Offset into m_text of the next unread character.
    qsizetype m_pos = 0;
};

// Readable form for failure reports only; the "|" and "; " separators are not meant to be parsed
// back.
QString describe(const Node &node)
{
    QString out = node.negated ? QStringLiteral("not ") : QString();
    switch (node.kind) {
    case Node::Kind::Term:
        return out + node.column + u' ' + node.op + QStringLiteral(" [") + node.value + u']';
    case Node::Kind::In:
        return out + node.column + QStringLiteral(" in [") + node.list.join(QStringLiteral("|")) + u']';
    case Node::Kind::And:
    case Node::Kind::Or: {
        QStringList parts;
        for (const Node &child : node.children)
            parts << describe(child);
        return out + (node.kind == Node::Kind::And ? QStringLiteral("and{") : QStringLiteral("or{"))
             + parts.join(QStringLiteral("; ")) + u'}';
    }
    }
    // Reached only if kind holds none of the four enumerators.
    return out;
}

// Name=value pairs of an encoded query, split and percent-decoded.
QList<QPair<QString, QString>> decodeQuery(const QByteArray &query)
{
    // Every pair must have a non-empty name before its first "="; the value is whatever follows
    // that "=".
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        FUZZ_CHECK(equals > 0, QString::fromLatin1(query));
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1)))});
    }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    Node root;
    // The root is always an un-negated and/or group with 1 to 3 children generated at depth 1.
    root.kind = input.flag() ? Node::Kind::Or : Node::Kind::And;
    for (int i = 1 + input.below(3); i > 0; --i)
        root.children.append(generate(input, 1));
    const QString rendered = encode(root).render();

    Reader reader(rendered);
    const std::optional<Node> decoded = reader.condition();
    // Text left after the condition would mean user text ended the filter early, so the reader
    // must stop exactly at the end.
    FUZZ_CHECK(decoded && reader.atEnd(), rendered);
    FUZZ_CHECK(*decoded == root, rendered + QStringLiteral("\nbuilt:   ") + describe(root)
                                     + QStringLiteral("\ndecoded: ") + describe(*decoded));

    // On the wire: a plain filter with raw user text and the tree, both percent-encoded with
    // nothing of the text left to split the query on.
    const QString plain = input.text(64);
    // One pair sends raw text after "eq.", the other the rendered tree, so both paths of the query
    // encoder are checked.
    const QueryItems items = {{QStringLiteral("title"), QStringLiteral("eq.") + plain},
                              {QStringLiteral("or"), rendered}};
    const QByteArray encoded = encodeQuery(items);
    for (const char c : encoded) {
        // Unreserved characters plus "*" and "%"; "&" and "=" are the query's own separators, so
        // any of them coming from the text must show up percent-encoded.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~' || c == '*' || c == '%' || c == '&' || c == '=';
        FUZZ_CHECK(allowed, QString::fromLatin1(encoded));
    }
    // Splitting on "&" and "=" must give exactly the two pairs back, with the values unchanged.
    const auto pairs = decodeQuery(encoded);
    FUZZ_CHECK(pairs.size() == 2 && pairs[0].second == items[0].second && pairs[1].second == items[1].second,
               QString::fromLatin1(encoded));

    // A quoted list element always reads back whole.
    const QString element = input.text(32);
    // A lone element behind a fixed column and "in." must read back as that exact one-element
    // list, whatever quotes, commas or parentheses it holds.
    Reader list(QStringLiteral("x.in.") + renderList({Value(element)}));
    const auto single = list.condition();
    FUZZ_CHECK(single && list.atEnd() && single->list == QStringList{element}, renderList({Value(element)}));
    return 0;
}
