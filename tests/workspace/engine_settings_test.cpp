// The settings that the engine keeps between sessions: the display precision is read at start,
// written at every change and at the end.
#include "support/user_settings.h"
#include "engine_settings.h"

#include "constants.h"
#include "output.h"


#include <gtest/gtest.h>

namespace {

TEST(EngineSettings, PrecisionComesFromTheSettingsAndEveryChangeIsWritten)
{
    struct Case {
        const char *stored; // null: no key
        int precision;
        const char *after;  // null: still no key
    };
    const Case cases[] = {
        {"20", 7, "7"}, {"3", 7, "7"}, {"abc", 7, "7"}, {"12", 12, "12"},
        {"5", 5, "5"},  {"15", 15, "15"}, {"-6", 7, "7"}, {nullptr, 7, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        {
            SettingsFile settings = qrl_test::user_settings();
            settings.remove("prec");
            if (c.stored)
                settings.setValue("prec", QString::fromLatin1(c.stored));
        }
        Output fresh;
        EXPECT_EQ(fresh.precision(), 7);
        load_precision_setting(fresh);
        EXPECT_EQ(fresh.precision(), c.precision);
        EXPECT_EQ(fresh.numberWidth(), c.precision + 5);
        SettingsFile settings = qrl_test::user_settings();
        if (c.after)
            EXPECT_EQ(settings.value("prec").toString(), QString::fromLatin1(c.after));
        else
            EXPECT_FALSE(settings.contains("prec"));
    }
    Output fresh;
    save_precision_setting(fresh);
    EXPECT_EQ(qrl_test::user_settings().value("prec").toInt(), 7);
    // Changes are written from loading until saving, and not after.
    load_precision_setting(fresh);
    fresh.setPrecision(15);
    EXPECT_EQ(qrl_test::user_settings().value("prec").toInt(), 15);
    EXPECT_EQ(fresh.numberWidth(), 20);
    save_precision_setting(fresh);
    fresh.setPrecision(9);
    EXPECT_EQ(qrl_test::user_settings().value("prec").toInt(), 15);
}

} // namespace
