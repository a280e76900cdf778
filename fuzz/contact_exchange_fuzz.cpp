#include "core/contact_export.h"
#include "core/contact_import.h"
#include "core/engine_error.h"

#include "fuzz_support.h"

#include <QRegularExpression>

using namespace abonentary;

namespace {

// A record that the writers can carry as it is: no control character but the line break and the tab.
bool writable(const ContactRecord &record)
{
    for (int column = 0; column < 4; ++column) {
        for (const QChar c : contactField(record.fields, column)) {
            if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
                return false;
        }
    }
    return true;
}

void requireSameFields(const ContactFile &written, const QList<ContactRecord> &original, const char *what)
{
    fuzz::require(written.records.size() == original.size(), what);
    for (qsizetype i = 0; i < original.size(); ++i) {
        for (int column = 0; column < 4; ++column)
            fuzz::require(contactField(written.records[i].fields, column) == contactField(original[i].fields, column),
                          what);
    }
}

// Every refusal names its line, or is one of the few that concern the whole file.
void requireClearMessage(const EngineError &error)
{
    static const QRegularExpression line(u"^Строка [1-9][0-9]*: "_qs);
    const QString message = error.message();
    fuzz::require(line.match(message).hasMatch() || message.startsWith(u"Файл"_qs) ||
                      message.startsWith(u"В файле нет"_qs),
                  "an error names its line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ContactSource source;
    try {
        source = readContacts(bytes, true);
    } catch (const EngineError &error) {
        requireClearMessage(error);
        return 0;
    }
    const QList<ContactRecord> &records = source.file.records;
    fuzz::require(records.size() <= MaxContactRecords, "no more records than the limit");
    qint64 previous = 0;
    for (const ContactRecord &record : records) {
        fuzz::require(record.line > previous, "records come in file order");
        previous = record.line;
        if (!writable(record))
            return 0;
    }
    if (records.isEmpty())
        return 0;

    // What was read goes out and comes back the same, through both formats.
    QList<PhoneBookFields> fields;
    for (const ContactRecord &record : records)
        fields.append(record.fields);
    requireSameFields(readContacts(writeVCards(fields)).file, records, "vCard round trip");
    requireSameFields(readContacts(writeContactsCsv(fields, CsvEncoding::Utf8)).file, records, "CSV round trip");
    return 0;
}
