#include "engine/word_index.h"

#include <algorithm>
#include <array>

namespace abonentary::engine {

namespace {

// The keys of the US layout and the Russian letters they carry, unshifted.
constexpr struct {
    char key;
    char16_t letter;
} RussianKeys[] = {
    {'q', u'й'}, {'w', u'ц'},  {'e', u'у'}, {'r', u'к'}, {'t', u'е'}, {'y', u'н'}, {'u', u'г'},
    {'i', u'ш'}, {'o', u'щ'},  {'p', u'з'}, {'[', u'х'}, {']', u'ъ'}, {'a', u'ф'}, {'s', u'ы'},
    {'d', u'в'}, {'f', u'а'},  {'g', u'п'}, {'h', u'р'}, {'j', u'о'}, {'k', u'л'}, {'l', u'д'},
    {';', u'ж'}, {'\'', u'э'}, {'z', u'я'}, {'x', u'ч'}, {'c', u'с'}, {'v', u'м'}, {'b', u'и'},
    {'n', u'т'}, {'m', u'ь'},  {',', u'б'}, {'.', u'ю'}, {'`', u'ё'},
};

bool isLatinLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The folded words of a covered text, each once, in the order they first come.
std::vector<std::u16string> distinctWords(std::u16string_view text)
{
    std::vector<std::u16string> words;
    std::u16string word;
    const auto close = [&] {
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
        word.clear();
    };
    for (char16_t c : text) {
        if (const char16_t folded = simpleFold::of(c))
            word.push_back(folded);
        else
            close();
    }
    close();
    return words;
}

} // namespace

char16_t russianLetterOnKey(char16_t key)
{
    if (key >= u'A' && key <= u'Z')
        key = char16_t(key - u'A' + u'a');
    for (const auto &entry : RussianKeys) {
        if (char16_t(entry.key) == key)
            return entry.letter;
    }
    return 0;
}

bool WordQuery::phoneMatches(std::string_view digits, std::string_view stored)
{
    if (!stored.empty() && stored.find(digits) != std::string_view::npos)
        return true;
    return digits.size() > stored.size() && stored.size() >= MinimumSuffixDigits && digits.ends_with(stored);
}

std::optional<WordQuery> WordQuery::parseSimple(std::u16string_view typed)
{
    bool letters = false;
    bool latin = false;
    for (char16_t c : typed) {
        if (!simpleFold::covers(c))
            return std::nullopt;
        latin = latin || isLatinLetter(c);
        letters = letters || c >= 0x400 || isLatinLetter(c);
    }
    WordQuery query;
    if (!letters) {
        for (char16_t c : typed) {
            if (c >= u'0' && c <= u'9')
                query.digits.push_back(char(c));
        }
        if (query.digits.size() >= size_t(MinimumPhoneDigits))
            query.kind = Kind::Phone;
        else
            query.digits.clear();
        return query;
    }
    std::vector<std::u16string> asTyped = distinctWords(typed);
    if (!asTyped.empty())
        query.readings.push_back(asTyped);
    if (latin) {
        std::u16string reading(typed);
        for (char16_t &c : reading) {
            if (const char16_t letter = russianLetterOnKey(c))
                c = letter;
        }
        std::vector<std::u16string> inRussian = distinctWords(reading);
        if (!inRussian.empty() && inRussian != asTyped)
            query.readings.push_back(std::move(inRussian));
    }
    if (!query.readings.empty())
        query.kind = Kind::Text;
    return query;
}

} // namespace abonentary::engine
