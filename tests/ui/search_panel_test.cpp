#include "core/query.h"
#include "core/search_definitions.h"
#include "support/ui_test_support.h"
#include "ui/global/global_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/widgets/search_panel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::WindowFactory;

namespace {

bool upperCases(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->validator() != nullptr;
    if (auto *combo = qobject_cast<QComboBox *>(field))
        return combo->validator() != nullptr;
    return false;
}

} // namespace

class SearchPanelTest : public QObject {
    Q_OBJECT

private slots:
    void everyBindingHasItsField_data();
    void everyBindingHasItsField();
};

void SearchPanelTest::everyBindingHasItsField_data()
{
    QTest::addColumn<WindowFactory>("create");
    QTest::addColumn<int>("searches");
    QTest::newRow("main") << test::windowFactory<TForm1>() << 1;
    QTest::newRow("district") << test::windowFactory<TRaionForm>() << 1;
    QTest::newRow("organizations") << test::windowFactory<TPredForm>() << 1;
    QTest::newRow("global") << test::windowFactory<TGlobalForm>() << 2;
    QTest::newRow("codes") << test::windowFactory<TKodForm>() << 2;
}

// A field renamed or left out would search as if it were empty; a binding's
// upper-casing lost would make typed lower case find nothing.
void SearchPanelTest::everyBindingHasItsField()
{
    QFETCH(WindowFactory, create);
    QFETCH(int, searches);
    const std::unique_ptr<QWidget> window = create();
    const QList<SearchPanel *> panels = window->findChildren<SearchPanel *>();
    QVERIFY(!panels.isEmpty());
    int definitions = 0;
    for (const SearchPanel *panel : panels) {
        for (const SearchDefinition *definition : panel->definitions()) {
            ++definitions;
            for (const ParameterBinding &binding : definition->bindings) {
                QWidget *field = nullptr;
                for (QWidget *candidate : panel->fields()) {
                    if (candidate->objectName() == QStringView(binding.source))
                        field = candidate;
                }
                QVERIFY2(field, qPrintable(QStringView(binding.source).toString()));
                QCOMPARE(upperCases(field), binding.upperCase);
            }
            // The panel's query runs the definition's own template.
            const QList<Query *> queries = window->findChildren<Query *>();
            QVERIFY(std::ranges::any_of(queries, [definition](const Query *query) {
                return query->sqlText() == QStringView(definition->templateText);
            }));
        }
    }
    QCOMPARE(definitions, searches);
}

QTEST_MAIN(SearchPanelTest)
#include "search_panel_test.moc"
