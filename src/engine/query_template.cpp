#include "engine/query_template.h"

#include "engine/error.h"
#include "engine/table.h"
#include "engine/text.h"

namespace abonentary::engine {

namespace {

enum class TokenKind { Word, Quoted, Parameter, Comma, Open, Close, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::u16string text;
};

[[noreturn]] void fail(const std::string &what)
{
    throw Error("Ошибка в тексте запроса: " + what + ".");
}

class Tokenizer {
public:
    explicit Tokenizer(std::u16string_view text) : m_text(text) {}

    Token next()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return {TokenKind::End, {}};
        const char16_t c = m_text[m_pos];
        if (c == u',') {
            ++m_pos;
            return {TokenKind::Comma, u","};
        }
        if (c == u'(') {
            ++m_pos;
            return {TokenKind::Open, u"("};
        }
        if (c == u')') {
            ++m_pos;
            return {TokenKind::Close, u")"};
        }
        if (c == u'"') {
            const size_t end = m_text.find(u'"', m_pos + 1);
            if (end == std::u16string_view::npos)
                fail("незакрытая кавычка");
            std::u16string quoted(m_text.substr(m_pos + 1, end - m_pos - 1));
            m_pos = end + 1;
            return {TokenKind::Quoted, std::move(quoted)};
        }
        if (c == u':') {
            ++m_pos;
            return {TokenKind::Parameter, word()};
        }
        if (isWordChar(c))
            return {TokenKind::Word, word()};
        fail("неожиданный знак «" + toUtf8(std::u16string_view(&c, 1)) + "»");
    }

private:
    static bool isWordChar(char16_t c) { return isLetterOrNumber(c) || c == u'_'; }

    std::u16string word()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            fail("ожидалось имя");
        return std::u16string(m_text.substr(start, m_pos - start));
    }

    std::u16string_view m_text;
    size_t m_pos = 0;
};

bool isKeyword(const Token &token, std::u16string_view keyword)
{
    return token.kind == TokenKind::Word && equalsIgnoringCase(token.text, keyword);
}

Token expectWord(Tokenizer &tokens, const std::string &what)
{
    Token token = tokens.next();
    if (token.kind != TokenKind::Word)
        fail("ожидалось " + what);
    return token;
}

} // namespace

ParsedTemplate parseTemplate(std::u16string_view sqlText)
{
    ParsedTemplate result;
    Tokenizer tokens(sqlText);

    if (!isKeyword(tokens.next(), u"SELECT"))
        fail("ожидалось SELECT");
    Token token;
    do {
        result.columns.push_back(expectWord(tokens, "имя поля").text);
        token = tokens.next();
    } while (token.kind == TokenKind::Comma);

    if (!isKeyword(token, u"FROM"))
        fail("ожидалось FROM");
    token = tokens.next();
    if (token.kind != TokenKind::Quoted || token.text.empty())
        fail("ожидалось имя файла таблицы в кавычках");
    result.fileName = token.text;

    token = tokens.next();
    // A correlation name may follow the file; the criteria name bare columns, so it is skipped.
    if (token.kind == TokenKind::Word && !isKeyword(token, u"WHERE"))
        token = tokens.next();
    if (token.kind == TokenKind::End)
        return result;
    if (!isKeyword(token, u"WHERE"))
        fail("ожидалось WHERE");

    // Criteria joined by AND; parentheses around them are allowed and balanced.
    int depth = 0;
    token = tokens.next();
    for (;;) {
        while (token.kind == TokenKind::Open) {
            ++depth;
            token = tokens.next();
        }
        if (token.kind != TokenKind::Word)
            fail("ожидалось имя поля");
        LikeCriterion criterion;
        criterion.column = token.text;
        if (!isKeyword(tokens.next(), u"LIKE"))
            fail("ожидалось LIKE");
        token = tokens.next();
        if (token.kind != TokenKind::Parameter)
            fail("ожидался параметр");
        criterion.parameter = token.text;
        result.criteria.push_back(std::move(criterion));

        token = tokens.next();
        while (token.kind == TokenKind::Close) {
            if (--depth < 0)
                fail("лишняя скобка");
            token = tokens.next();
        }
        if (token.kind == TokenKind::End)
            break;
        if (!isKeyword(token, u"AND"))
            fail("ожидалось AND");
        token = tokens.next();
    }
    if (depth != 0)
        fail("незакрытая скобка");
    return result;
}

Error unboundParameter(std::u16string_view parameter, std::u16string_view fileName)
{
    return Error("Не задано значение параметра «" + toUtf8(parameter) + "» запроса к таблице «" + toUtf8(fileName) +
                 "».");
}

std::u16string ParsedTemplate::tableName() const
{
    return tableNameOfFile(fileName);
}

} // namespace abonentary::engine
