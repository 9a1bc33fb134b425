#include "support/app_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace {

using corvalt::test::AppFixture;

TEST_F(AppFixture, StartsWithEveryFieldAtItsStartValue) {
    EXPECT_EQ(app->channel_url.get(), QString());
    EXPECT_FALSE(app->keep_mp4.get());
    EXPECT_EQ(app->progress.get(), 0.0);
    EXPECT_EQ(app->now_playing_label->text(), QStringLiteral("Not Playing"));
    EXPECT_EQ(app->btn_play_pause->text(), QStringLiteral("\u25B6"));
}

}  // namespace
