#include "KivoVesk/VideoEdit/ReviewPlayer.h"
#include "Platform/Clock.h"
#include "ReviewPlayerFixture.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace kivo::test;

namespace recordingPlayerSoundTestLocal {

using SoundInstant = std::chrono::steady_clock::time_point;

// Records the private sound server's default output ("spk") from its monitor
// with parec, mono at 48 kHz, on a thread of its own, and places every sample
// on the steady clock: each piece read gives a latest possible time for its
// last sample, and the least delayed piece fixes the whole recording's place.
class PlayerSoundRecorder {
public:
    PlayerSoundRecorder()
    {
        m_thread = std::thread([this] {
            QProcess parec;
            parec.start("parec", { "--device=spk.monitor", "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=5" });
            m_started = parec.waitForStarted(5000);
            m_ready = true;
            std::string bytes;
            while (!m_stop && parec.state() == QProcess::Running) {
                if (!parec.waitForReadyRead(20))
                    continue;
                const QByteArray piece = parec.readAllStandardOutput();
                const auto arrived = std::chrono::steady_clock::now();
                std::lock_guard lock(m_mutex);
                bytes.append(piece.constData(), static_cast<std::size_t>(piece.size()));
                const double frames = static_cast<double>(bytes.size() / sizeof(float));
                const auto start = arrived - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(frames / 48000));
                if (!m_start || start < *m_start)
                    m_start = start;
                m_samples.resize(bytes.size() / sizeof(float));
                std::memcpy(m_samples.data(), bytes.data(), m_samples.size() * sizeof(float));
            }
            parec.terminate();
            parec.waitForFinished(3000);
        });
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PlayerSoundRecorder()
    {
        m_stop = true;
        m_thread.join();
    }
    bool started() const { return m_started; }

    // The first time at or after `from` at which 2 ms of sound are loud (or quiet); none when never.
    std::optional<SoundInstant> firstLoud(SoundInstant from, bool loud = true)
    {
        std::lock_guard lock(m_mutex);
        if (!m_start)
            return std::nullopt;
        const std::size_t window = 96;
        const double fromSeconds = std::max(0.0, std::chrono::duration<double>(from - *m_start).count());
        for (auto at = static_cast<std::size_t>(fromSeconds * 48000); at + window <= m_samples.size(); at += 24) {
            double energy = 0;
            for (std::size_t i = at; i < at + window; ++i)
                energy += m_samples[i] * m_samples[i];
            if ((std::sqrt(energy / window) > 0.2) == loud)
                return *m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(at / 48000.0));
        }
        return std::nullopt;
    }

    // Whether the recording reaches `until` yet.
    bool reaches(SoundInstant until)
    {
        std::lock_guard lock(m_mutex);
        return m_start && *m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(m_samples.size() / 48000.0)) >= until;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_started { false };
    std::mutex m_mutex;
    std::vector<float> m_samples;
    std::optional<SoundInstant> m_start;
};

double playerSoundMilliseconds(SoundInstant a, SoundInstant b)
{
    return std::chrono::duration<double, std::milli>(a - b).count();
}

SoundInstant playerSoundInstant(SoundInstant from, double milliseconds)
{
    return from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(milliseconds));
}

// The player's sound streams open in the server, one line each.
QString playerSoundStreams()
{
    QProcess pactl;
    pactl.start("pactl", { "list", "short", "sink-inputs" });
    pactl.waitForFinished(10000);
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

// How long before its time the player's sound is already with the server:
// the 40 ms the server holds ahead of the speaker, and the 50 ms the sound
// may fall behind the picture before it skips ahead. A server that waited for
// a core in that time plays it late, whatever the player does.
constexpr double soundWithTheServerAhead = 100;

class RecordingPlayerSound : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(reviewMovieToolsAvailable() && PrivateSoundServer::toolsAvailable() && programIsAvailable("parec"),
            "ffmpeg, pulseaudio, pactl and parec");
        server = std::make_unique<PrivateSoundServer>(folder.path() / "runtime");
        ASSERT_TRUE(server->ready());
        serverCoreTimesAtStart = server->coreTimes();
        serverWaits = std::make_unique<CoreWaitLog>([this] { return server->threadSchedstats(); });
        observerWaits = std::make_unique<CoreWaitLog>(
            [] { return std::vector<std::filesystem::path> { std::filesystem::path("/proc/self/task") / std::to_string(::getpid()) / "schedstat" }; });
        ASSERT_TRUE(PrivateSoundServer::pactl({ "set-default-sink", "spk" }));
        // The tone begins with frame 30, one second in.
        std::string error;
        source = makeReviewMovie(folder.path(), { .fps = 30, .pictureSeconds = 3, .soundSeconds = 3, .toneFrom = 1.0 }, &error);
        ASSERT_FALSE(source.empty()) << error;
        ASSERT_TRUE(show(source));
    }
    // A player of `movie` in place of the one there was, noting when each
    // frame shows; true once its first frame has.
    bool show(const std::filesystem::path& movie)
    {
        player.reset();
        shownAt.clear();
        showing = movie;
        madeAt = std::chrono::steady_clock::now();
        player = makeReviewPlayer(movie, Clock::system());
        player->setFrameObserver([this](const QImage& frame, const MediaTime&) { shownAt[reviewFrameCounter(frame)] = std::chrono::steady_clock::now(); });
        return waitWithEvents([&] { return shownAt.count(0) > 0; });
    }
    void TearDown() override
    {
        player.reset();
        serverWaits.reset();
        observerWaits.reset();
        if (server) {
            // Sound heard late because the server itself waited for a core
            // (a busy machine's, where the test's user has no realtime as a
            // desktop's server has) is told as such.
            const auto [ran, waited] = server->coreTimes();
            RecordProperty("serverWaitedForACoreMs", std::to_string(waited - serverCoreTimesAtStart.second));
            if (HasFailure())
                std::cout << "the sound server ran " << ran - serverCoreTimesAtStart.first << " ms and waited "
                          << waited - serverCoreTimesAtStart.second << " ms for a core during the test\n";
        }
        server.reset();
    }

    // How long the sound server waited for a core between two instants, in
    // ms: on a busy machine where the test's user has no realtime (as CI's,
    // unlike a desktop's server), the server waits hundreds of milliseconds
    // at a time and plays or records its sound that much late, whatever the
    // player does. The longest one of its threads waited, not their sum: its
    // main thread (taking the player's sound) and its output's (playing it)
    // wait for the busy cores over the same moments, and the sound is late by
    // the wait of the one holding it; summed, each such moment counted twice.
    // The recorder's own waits are not counted: they make its pieces arrive
    // late, not its samples fall late (placed by the least delayed piece).
    double serverWaited(SoundInstant from, SoundInstant to) const { return serverWaits->longestThreadWait(from, to); }
    // The same, between the earlier of a sound and its due time, less the
    // time its sound was already with the server, and the later.
    double serverWaitedAround(SoundInstant heard, SoundInstant due) const
    {
        return serverWaited(playerSoundInstant(std::min(heard, due), -soundWithTheServerAhead), std::max(heard, due));
    }
    // The instant by which the server has had `milliseconds` since `from`
    // besides its waits for a core.
    SoundInstant afterServerTime(SoundInstant from, double milliseconds) const
    {
        auto at = playerSoundInstant(from, milliseconds);
        for (int look = 0; look < 10; ++look) {
            const auto later = playerSoundInstant(from, milliseconds + serverWaited(from, at));
            if (later <= at)
                break;
            at = later;
        }
        return at;
    }
    // Whether the recording reaches `until`, later by as long as the server
    // waited for a core since `since`: what it held back is heard that late.
    // Given 15 s of the server's time besides its waits, a minute at most.
    bool recorderReaches(PlayerSoundRecorder& recorder, SoundInstant until, SoundInstant since) const
    {
        const auto asked = std::chrono::steady_clock::now();
        double waited = 0;
        bool reached = false;
        waitWithEvents(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                waited = serverWaited(since, now);
                reached = recorder.reaches(playerSoundInstant(until, waited));
                return reached || playerSoundMilliseconds(now, asked) - serverWaited(asked, now) > 15000;
            },
            60000);
        if (!reached)
            ADD_FAILURE() << "the recording never reached the sound sought, nor " << waited
                          << " ms past it, as long as the sound server waited for a core since";
        return reached;
    }

    // Whether the player, made at `madeAt`, gave up its sound: a server that
    // lets no stream in within 3 s (one frozen) is played without, and asked
    // after that there is no stream. A player that did so while the server
    // waited for a core for more than 2 s of those 3 (a busy machine's, as
    // above) was starved of it, and is made again (an answer of true); one
    // that did so beside a server that had a second of its own is a fault (a
    // server lets a stream in within tens of ms).
    bool soundGivenUpForAStarvedServer()
    {
        const auto givenUpBy = madeAt + std::chrono::milliseconds(3000);
        waitWithEvents([&] { return std::chrono::steady_clock::now() > givenUpBy; }, 4000);
        if (!playerSoundStreams().isEmpty())
            return false;
        const double waited = serverWaited(madeAt, givenUpBy);
        if (waited < 2000) {
            ADD_FAILURE() << "the player's sound never reached the sound server, which waited only " << waited
                          << " ms for a core in the 3 s after the player was made";
            return false;
        }
        std::cout << "the sound server waited " << waited << " ms for a core in the 3 s after the player was made, which gave its sound up: made again\n";
        return true;
    }

    // Plays as a user does, a moment after the movie shows: by then the
    // output, asleep up to 2 s, has taken up the stream opened at the first
    // frame, and the sound is heard from the start (played at once is the
    // last test's case). A player that gave its sound up for a starved server
    // is made again, twice at most. Answers when play was pressed.
    SoundInstant playAMomentAfterTheMovieShows()
    {
        for (int made = 1; made < 3 && soundGivenUpForAStarvedServer(); ++made)
            EXPECT_TRUE(show(showing));
        const auto shown = shownAt.at(0);
        waitWithEvents([&] { return std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(2100); }, 3000);
        const auto playing = std::chrono::steady_clock::now();
        player->play();
        return playing;
    }

    // Whether playback has shown frame `counter` or a later one: a player
    // behind on a busy machine drops a late frame rather than show it late.
    bool reached(int counter) const { return !shownAt.empty() && shownAt.rbegin()->first >= counter; }

    // A player of a 5 s movie that beeps at the start of every second, its first frame shown.
    bool showBeeps()
    {
        std::string error;
        const auto beeping
            = makeReviewMovie(folder.path(), { .fps = 30, .pictureSeconds = 5, .soundSeconds = 5, .beepSeconds = 0.1, .name = "beeps.mp4" }, &error);
        EXPECT_FALSE(beeping.empty()) << error;
        return !beeping.empty() && show(beeping);
    }

    // Once moving, the picture never stood longer than this many ms (the
    // longest time between two frames shown after the first) besides the
    // sound server's wait for a core meanwhile, which held the clock.
    void expectNoStandLongerThan(double limit)
    {
        double longestStand = 0, longestExcused = 0, longestWaited = 0;
        int stoodAfter = 0;
        for (auto shown = shownAt.upper_bound(0); shown != shownAt.end() && std::next(shown) != shownAt.end(); ++shown) {
            const double stand = playerSoundMilliseconds(std::next(shown)->second, shown->second);
            longestStand = std::max(longestStand, stand);
            if (const double waited = serverWaited(shown->second, std::next(shown)->second); stand - waited > longestExcused) {
                longestExcused = stand - waited;
                longestWaited = waited;
                stoodAfter = shown->first;
            }
        }
        RecordProperty("longestStandMs", std::to_string(longestStand));
        RecordProperty("longestExcusedStandMs", std::to_string(longestExcused));
        EXPECT_LT(longestExcused, limit) << "the picture stood " << longestExcused + longestWaited << " ms after frame " << stoodAfter
                                         << ", of which the sound server waited " << longestWaited << " ms for a core";
    }

    // The beeps of seconds 3 and 4 of the beeping movie are heard with frames 90 and 120.
    void expectTheBeepsWithTheirFrames(PlayerSoundRecorder& recorder)
    {
        std::map<int, SoundInstant> due;
        for (const int second : { 3, 4 }) {
            const auto first = shownAt.lower_bound(30 * second);
            ASSERT_TRUE(first != shownAt.end() && first->first <= 30 * second + 3) << "frames from " << 30 * second << " were dropped";
            due[second] = first->second
                - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>((first->first - 30 * second) / 30.0));
        }
        ASSERT_TRUE(recorderReaches(recorder, shownAt.rbegin()->second + std::chrono::milliseconds(300), due[3] - std::chrono::milliseconds(300)));
        for (const auto& [second, beepDue] : due) {
            // A beep skipped (the player drops sound the server plays late)
            // leaves the next one, a second later, first.
            auto beep = recorder.firstLoud(beepDue - std::chrono::milliseconds(300));
            if (beep && *beep > beepDue + std::chrono::milliseconds(500))
                beep.reset();
            expectHeardWithItsFrame("beep" + std::to_string(second), beep, beepDue, shownAt.lower_bound(30 * second)->second,
                beepDue + std::chrono::milliseconds(100));
        }
    }

    // A sound is heard within 45 ms of its frame's due time, besides how long
    // the sound server waited for a core meanwhile (heard late), or heard
    // early, as long as the main thread that saw the frame `seen` waited for
    // one (the frame seen late). A sound never heard counts as heard no
    // sooner than `notHeardBefore`: the player drops sound the server plays
    // late, and a server that waited through it may play none of it.
    void expectHeardWithItsFrame(const std::string& what, std::optional<SoundInstant> heard, SoundInstant due, SoundInstant seen,
        SoundInstant notHeardBefore)
    {
        const auto at = heard.value_or(notHeardBefore);
        const double after = playerSoundMilliseconds(at, due);
        const double serverWait = serverWaitedAround(at, due);
        const double seenLate = after < 0 ? observerWaits->longestThreadWait(at, seen) : 0.0;
        RecordProperty(what + "AfterFrameMs", std::to_string(after));
        RecordProperty(what + "ServerWaitedMs", std::to_string(serverWait));
        EXPECT_LT(std::abs(after) - std::max(serverWait, seenLate), 45)
            << "the " << what << (heard ? " heard " : " never heard; no sooner than ") << after
            << " ms after its frame was due; the sound server waited " << serverWait << " ms for a core meanwhile, the main thread "
            << seenLate << " ms before the frame was seen";
    }

    TemporaryFolder folder;
    std::unique_ptr<PrivateSoundServer> server;
    std::pair<double, double> serverCoreTimesAtStart;
    std::unique_ptr<CoreWaitLog> serverWaits;
    // The main thread's, which sees the frames shown.
    std::unique_ptr<CoreWaitLog> observerWaits;
    std::filesystem::path source;
    std::unique_ptr<ReviewPlayer> player;
    std::filesystem::path showing;
    SoundInstant madeAt;
    std::map<int, SoundInstant> shownAt;
};

}
using namespace recordingPlayerSoundTestLocal;

TEST_F(RecordingPlayerSound, TheToneIsHeardWithTheFrameThatCarriesIt)
{
    PlayerSoundRecorder recorder;
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(seekReviewPlayer(*player, MediaTime(1, 2)));
    const auto playing = playAMomentAfterTheMovieShows();
    ASSERT_TRUE(waitWithEvents([&] { return reached(45); })) << "playback reached 1.5 s";
    const auto pausedAt = std::chrono::steady_clock::now();
    player->pause();
    // The first picture of the tone: frame 30, or on a busy machine the next
    // one shown after a dropped late frame, which is due a frame later for
    // each one dropped and places frame 30's time by its own.
    const auto first = shownAt.lower_bound(30);
    ASSERT_TRUE(first != shownAt.end() && first->first <= 33) << "frames 30 to 33 were all dropped";
    const auto frame30 = first->second
        - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>((first->first - 30) / 30.0));
    ASSERT_TRUE(recorderReaches(recorder, first->second + std::chrono::milliseconds(300), playing));
    SCOPED_TRACE("frame " + std::to_string(first->first) + " was the first shown from frame 30");
    expectHeardWithItsFrame("tone", recorder.firstLoud(playing), frame30, first->second, pausedAt);
    EXPECT_EQ(player->status(), ReviewPlayerStatus::paused);
}

TEST_F(RecordingPlayerSound, MutingSilencesTheSoundAtOnceWhilePlaybackGoesOn)
{
    PlayerSoundRecorder recorder;
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(seekReviewPlayer(*player, MediaTime(6, 5)));
    playAMomentAfterTheMovieShows();
    ASSERT_TRUE(waitWithEvents([&] { return reached(45); }));
    const auto mutedAt = std::chrono::steady_clock::now();
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());
    ASSERT_TRUE(waitWithEvents([&] { return reached(60); })) << "frames go on while muted";
    const auto unmutedAt = std::chrono::steady_clock::now();
    player->setMuted(false);
    ASSERT_TRUE(waitWithEvents([&] { return reached(75); }));
    player->pause();
    ASSERT_TRUE(recorderReaches(recorder, unmutedAt + std::chrono::milliseconds(300), mutedAt));
    const auto quietAt = recorder.firstLoud(mutedAt, false);
    ASSERT_TRUE(quietAt);
    const double waitedForTheMute = serverWaited(mutedAt, *quietAt);
    RecordProperty("muteHeardAfterMs", std::to_string(playerSoundMilliseconds(*quietAt, mutedAt)));
    RecordProperty("muteServerWaitedMs", std::to_string(waitedForTheMute));
    EXPECT_LT(playerSoundMilliseconds(*quietAt, mutedAt) - waitedForTheMute, 100)
        << "the mute is heard within the server's short buffer: heard " << playerSoundMilliseconds(*quietAt, mutedAt)
        << " ms after it; the sound server waited " << waitedForTheMute << " ms for a core meanwhile";
    // Silent from there until unmuted. Sound written before the mute may still
    // play up to those 100 ms of the server's time after it: on a busy
    // machine the player's sound thread can miss a write just before the
    // mute, a gap the server fills with silence, and the sound it held back
    // plays after the gap. That first quiet moment is then not yet the mute's.
    if (const auto resumed = recorder.firstLoud(*quietAt + std::chrono::milliseconds(5)); resumed && *resumed < unmutedAt)
        std::cout << "sound resumed " << playerSoundMilliseconds(*resumed, mutedAt) << " ms after the mute, after a gap from "
                  << playerSoundMilliseconds(*quietAt, mutedAt) << " ms\n";
    const auto muteHeldUntil = afterServerTime(mutedAt, 100);
    const auto heard = recorder.firstLoud(std::max(*quietAt + std::chrono::milliseconds(5), muteHeldUntil));
    EXPECT_FALSE(heard.value_or(unmutedAt) < unmutedAt)
        << "silent until unmuted: sound " << playerSoundMilliseconds(heard.value_or(unmutedAt), mutedAt) << " ms after the mute, quiet from "
        << playerSoundMilliseconds(*quietAt, mutedAt) << " ms, unmuted at " << playerSoundMilliseconds(unmutedAt, mutedAt)
        << " ms; the sound server waited " << playerSoundMilliseconds(muteHeldUntil, mutedAt) - 100 << " ms for a core in the first "
        << playerSoundMilliseconds(muteHeldUntil, mutedAt) << " ms after the mute";
    const auto loudAgain = recorder.firstLoud(unmutedAt);
    ASSERT_TRUE(loudAgain);
    const double waitedForTheSound = serverWaited(unmutedAt, *loudAgain);
    EXPECT_LT(playerSoundMilliseconds(*loudAgain, unmutedAt) - waitedForTheSound, 100)
        << "the sound is heard again " << playerSoundMilliseconds(*loudAgain, unmutedAt) << " ms after the unmute; the sound server waited "
        << waitedForTheSound << " ms for a core meanwhile";
}

TEST_F(RecordingPlayerSound, TheSoundIsReadyForPlayOnceTheFirstFrameShows)
{
    // The server's output sleeps while nothing plays (the null sink up to 2 s)
    // and takes up a new stream only when it wakes, holding its first sound and
    // with it the picture: the stream opens when the movie shows, not at play.
    EXPECT_TRUE(waitWithEvents([&] { return !playerSoundStreams().isEmpty(); }, 10000)) << "no stream to the sound server before play";
    EXPECT_EQ(player->status(), ReviewPlayerStatus::paused);
}

TEST_F(RecordingPlayerSound, PlayedAtOnceThePictureGoesOnWhileTheOutputWakesAndTheSoundJoinsIt)
{
    // Played the moment a movie shows, its new stream waits for the sleeping
    // output (the null sink, up to 2 s): the picture waits for the sound a
    // moment at most, then goes on; the sound, once taken up, joins the
    // picture where it is. A player that gave its sound up for a starved
    // server is made again, twice at most.
    for (int made = 1;; ++made) {
        ASSERT_TRUE(showBeeps()); // the set-up's stream gone with its player, the output sleeps again
        const auto playing = std::chrono::steady_clock::now();
        player->play();
        // Frame 15 is due half a second in: later by the wait for the sound
        // and a busy machine's slack, never by the output's sleep.
        ASSERT_TRUE(waitWithEvents([&] { return reached(15); }, 10000));
        const double frame15After = playerSoundMilliseconds(shownAt.lower_bound(15)->second, playing);
        RecordProperty("frame15AfterPlayMs", std::to_string(frame15After));
        const double waited = serverWaited(playing, shownAt.lower_bound(15)->second);
        EXPECT_LT(frame15After - waited, 500 + 250 + 200) << "frame " << shownAt.lower_bound(15)->first << " shown " << frame15After
                                                           << " ms after play; the sound server waited " << waited << " ms for a core meanwhile";
        // Listened to from here (a listener at the output could wake it).
        PlayerSoundRecorder recorder;
        ASSERT_TRUE(recorder.started());
        ASSERT_TRUE(waitWithEvents([&] { return reached(130); }, 10000)) << "playback reached 4.3 s";
        player->pause();
        // Once moving, the picture never stood while the output woke and the
        // sound joined it (an output asleep that seemed to have taken the
        // sound up held it up to 2 s), nor while a busy machine's decoder
        // caught up.
        expectNoStandLongerThan(350);
        if (made < 3 && soundGivenUpForAStarvedServer())
            continue;
        expectTheBeepsWithTheirFrames(recorder);
        break;
    }
}

TEST_F(RecordingPlayerSound, AServerThatStallsLeavesThePictureMovingAndTheSoundJoinsIt)
{
    // A sound server starved of the processor on a busy machine stops taking
    // sound for a while: the picture goes on (it stood as long as the server
    // did), and the sound, heard late after, skips ahead to where it is.
    ASSERT_TRUE(showBeeps());
    playAMomentAfterTheMovieShows();
    ASSERT_TRUE(waitWithEvents([&] { return reached(20); }, 10000));
    server->setStalled(true);
    waitWithEvents([] { return false; }, 600);
    server->setStalled(false);
    PlayerSoundRecorder recorder;
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(waitWithEvents([&] { return reached(130); }, 10000)) << "playback reached 4.3 s";
    player->pause();
    expectNoStandLongerThan(350);
    expectTheBeepsWithTheirFrames(recorder);
}

TEST_F(RecordingPlayerSound, ClosingTheMovieNeverWaitsForAFrozenServer)
{
    // A sound server that is stopped (or starved of the processor) takes no
    // sound and answers nothing: closing the review must not wait for it,
    // whether it froze while the sound played or before the sound was opened.
    struct FrozenServerCase {
        const char* when;
        bool playing;
    };
    for (const FrozenServerCase& frozen :
        { FrozenServerCase { "while the movie plays", true }, FrozenServerCase { "before the movie shows", false } }) {
        SCOPED_TRACE(frozen.when);
        if (frozen.playing) {
            playAMomentAfterTheMovieShows();
            ASSERT_TRUE(waitWithEvents([&] { return reached(40); }));
            server->setStalled(true);
            // Long enough for the sound to fill what the server takes and wait on it.
            waitWithEvents([] { return false; }, 500);
        } else {
            player.reset();
            server->setStalled(true);
            ASSERT_TRUE(show(source));
            waitWithEvents([] { return false; }, 500);
        }
        // A player that waits for the server is let go after a while by
        // waking the server, so that the test ends and says so.
        std::promise<void> closed;
        auto thaw = std::async(std::launch::async, [&, done = closed.get_future()] {
            if (done.wait_for(std::chrono::seconds(4)) != std::future_status::ready)
                server->setStalled(false);
        });
        const auto closing = std::chrono::steady_clock::now();
        player.reset();
        const double closedAfter = playerSoundMilliseconds(std::chrono::steady_clock::now(), closing);
        closed.set_value();
        thaw.wait();
        server->setStalled(false);
        EXPECT_LT(closedAfter, 1500) << "closing the player waited " << closedAfter << " ms for the frozen server";
        ASSERT_TRUE(show(source));
    }
}
