// Generated expressions and subjects (the input's bytes are the generator's choices), tested by
// the match operator's pattern list and by QRegExp used as the operator's expression language is
// defined (pattern_reference.h). The operator must answer as QRegExp does, outside the classes
// where QRegExp's own rules differ, and wherever QRegExp answers at once it must answer within
// about a second: its allowance here is a second's steps, so a test that needs more ends with
// "Value too big", which fails. What QRegExp takes long for, or crashes on, the operator may
// answer or find too hard.
#include "fuzz_support.h"
#include "pattern_reference.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace pattern_reference;
    Choices choices(data, size);
    const Case c = generate(choices);
    // QRegExp gets a few seconds: far more than the tenth it must take for a test to count.
    const Reference reference = run_reference(c, 3);
    // Where QRegExp's time binds, a second's steps; elsewhere a few, which answer the most and
    // keep the sanitized build from searching for long what need not be answered at all.
    std::vector<uint64_t> allowances;
    for (size_t k = 0; k < c.subjects.size(); ++k)
        allowances.push_back(binds(c, reference, k) ? secondOfSteps : secondOfSteps / 1000);
    const Ours ours = run_ours(c, allowances);
    const std::string wrong = judge(c, reference, ours, false);
    qrl_fuzz::check(wrong.empty(), "the match operator and QRegExp differ",
                    QByteArray::fromStdString(wrong + "\n" + describe(c)));
    return 0;
}
