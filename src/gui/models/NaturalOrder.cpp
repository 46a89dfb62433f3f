#include "models/NaturalOrder.h"

namespace twl::gui {
namespace {

// The run of digits starting at `at`, without its leading zeros; `at` moves past the run.
QStringView DigitRun(QStringView text, qsizetype& at) {
    while (at < text.size() && text[at] == u'0' && at + 1 < text.size() && text[at + 1].isDigit())
        ++at;
    const qsizetype start = at;
    while (at < text.size() && text[at].isDigit())
        ++at;
    return text.mid(start, at - start);
}

// Two runs of digits by value: the longer run (leading zeros gone) is the larger number.
int CompareNumbers(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype k = 0; k < a.size(); ++k)
        if (a[k] != b[k])
            return a[k].digitValue() < b[k].digitValue() ? -1 : 1;
    return 0;
}

} // namespace

int NaturalCompare(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const QStringView left = DigitRun(a, i);
            const QStringView right = DigitRun(b, j);
            if (const int order = CompareNumbers(left, right); order != 0)
                return order;
            continue;
        }
        const char32_t left = QChar::toCaseFolded(a[i].unicode());
        const char32_t right = QChar::toCaseFolded(b[j].unicode());
        if (left != right)
            return left < right ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: the exact text decides.
    return a.compare(b);
}

} // namespace twl::gui
