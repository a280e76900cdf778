#include "core/query_template.h"

#include "core/engine_error.h"
#include "core/table_schema.h"

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

enum class TokenKind { Word, Quoted, Parameter, Comma, Open, Close, End };

struct Token {
    TokenKind kind;
    QString text;
};

class Tokenizer {
public:
    explicit Tokenizer(QStringView text) : m_text(text) {}

    Token next()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        if (m_pos >= m_text.size())
            return {TokenKind::End, {}};
        const QChar c = m_text[m_pos];
        if (c == u',') {
            ++m_pos;
            return {TokenKind::Comma, u","_s};
        }
        if (c == u'(') {
            ++m_pos;
            return {TokenKind::Open, u"("_s};
        }
        if (c == u')') {
            ++m_pos;
            return {TokenKind::Close, u")"_s};
        }
        if (c == u'"') {
            const qsizetype end = m_text.indexOf(u'"', m_pos + 1);
            if (end < 0)
                fail(u"незакрытая кавычка"_s);
            const QString quoted = m_text.mid(m_pos + 1, end - m_pos - 1).toString();
            m_pos = end + 1;
            return {TokenKind::Quoted, quoted};
        }
        if (c == u':') {
            ++m_pos;
            return {TokenKind::Parameter, word()};
        }
        if (isWordChar(c))
            return {TokenKind::Word, word()};
        fail(u"неожиданный знак «%1»"_s.arg(c));
    }

    [[noreturn]] static void fail(const QString &what)
    {
        throw EngineError(u"Ошибка в тексте запроса: %1."_s.arg(what));
    }

private:
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    QString word()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            fail(u"ожидалось имя"_s);
        return m_text.mid(start, m_pos - start).toString();
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

bool isKeyword(const Token &token, QStringView keyword)
{
    return token.kind == TokenKind::Word && token.text.compare(keyword, Qt::CaseInsensitive) == 0;
}

Token expectWord(Tokenizer &tokens, const QString &what)
{
    Token token = tokens.next();
    if (token.kind != TokenKind::Word)
        Tokenizer::fail(u"ожидалось %1"_s.arg(what));
    return token;
}

} // namespace

QueryTemplate QueryTemplate::parse(QStringView sqlText)
{
    QueryTemplate result;
    Tokenizer tokens(sqlText);

    if (!isKeyword(tokens.next(), u"SELECT"))
        Tokenizer::fail(u"ожидалось SELECT"_s);
    Token token;
    do {
        result.m_columns.append(expectWord(tokens, u"имя поля"_s).text);
        token = tokens.next();
    } while (token.kind == TokenKind::Comma);

    if (!isKeyword(token, u"FROM"))
        Tokenizer::fail(u"ожидалось FROM"_s);
    token = tokens.next();
    if (token.kind != TokenKind::Quoted || token.text.isEmpty())
        Tokenizer::fail(u"ожидалось имя файла таблицы в кавычках"_s);
    result.m_fileName = token.text;

    token = tokens.next();
    // A correlation name may follow the file; the criteria name bare columns, so it is skipped.
    if (token.kind == TokenKind::Word && !isKeyword(token, u"WHERE"))
        token = tokens.next();
    if (token.kind == TokenKind::End)
        return result;
    if (!isKeyword(token, u"WHERE"))
        Tokenizer::fail(u"ожидалось WHERE"_s);

    // Criteria joined by AND; parentheses around them are allowed and balanced.
    int depth = 0;
    token = tokens.next();
    for (;;) {
        while (token.kind == TokenKind::Open) {
            ++depth;
            token = tokens.next();
        }
        if (token.kind != TokenKind::Word)
            Tokenizer::fail(u"ожидалось имя поля"_s);
        LikeCriterion criterion;
        criterion.column = token.text;
        if (!isKeyword(tokens.next(), u"LIKE"))
            Tokenizer::fail(u"ожидалось LIKE"_s);
        token = tokens.next();
        if (token.kind != TokenKind::Parameter)
            Tokenizer::fail(u"ожидался параметр"_s);
        criterion.parameter = token.text;
        result.m_criteria.append(criterion);

        token = tokens.next();
        while (token.kind == TokenKind::Close) {
            if (--depth < 0)
                Tokenizer::fail(u"лишняя скобка"_s);
            token = tokens.next();
        }
        if (token.kind == TokenKind::End)
            break;
        if (!isKeyword(token, u"AND"))
            Tokenizer::fail(u"ожидалось AND"_s);
        token = tokens.next();
    }
    if (depth != 0)
        Tokenizer::fail(u"незакрытая скобка"_s);
    return result;
}

QStringList QueryTemplate::parameterNames() const
{
    QStringList names;
    for (const LikeCriterion &criterion : m_criteria) {
        if (!names.contains(criterion.parameter))
            names.append(criterion.parameter);
    }
    return names;
}

QString QueryTemplate::tableName() const
{
    return tableNameOfFile(m_fileName);
}

QString likeToGlob(QStringView like)
{
    QString glob;
    glob.reserve(like.size() + 8);
    for (const QChar c : like) {
        switch (c.unicode()) {
        case u'%':
            glob += u'*';
            break;
        case u'_':
            glob += u'?';
            break;
        case u'*':
            glob += u"[*]"_s;
            break;
        case u'?':
            glob += u"[?]"_s;
            break;
        case u'[':
            glob += u"[[]"_s;
            break;
        default:
            glob += c;
        }
    }
    return glob;
}

bool matchesEverything(QStringView like)
{
    if (like.isEmpty())
        return false;
    for (const QChar c : like) {
        if (c != u'%')
            return false;
    }
    return true;
}

} // namespace abonentary
