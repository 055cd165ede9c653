#pragma once

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Feedback/FeedbackService.h"
#include "OculantServices/Feedback/FeedbackSoundPlaying.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oculant::test {

// A notification service that records every call and answers as told: through the executor
// (the default), or only when the test calls answerNext()/answerAll() (`answerLate`).
// `shown()` is what a server would show: the notices sent and not withdrawn since.
class FakeFeedbackService final : public FeedbackService {
public:
    explicit FakeFeedbackService(Executor& executor) : m_executor(executor) {}

    FeedbackAuthorization authorizationAnswer = FeedbackAuthorization::allowed;
    // What requestAuthorization answers, unless `requestFailure` is set.
    FeedbackAuthorization requestAnswer = FeedbackAuthorization::allowed;
    std::exception_ptr requestFailure;
    // When set, send fails with it (and the notice is not shown).
    std::exception_ptr sendFailure;
    bool answerLate = false;

    // "authorization", "requestAuthorization", "send <kind>", "cancel <count>", in call order.
    std::vector<std::string> calls;
    std::vector<FeedbackNotice> sent;
    std::vector<UUID> cancelled;

    void authorization(AuthorizationCompletion completion) override {
        calls.emplace_back("authorization");
        answer([this, completion = std::move(completion)] { completion(authorizationAnswer); });
    }
    void requestAuthorization(RequestCompletion completion) override {
        calls.emplace_back("requestAuthorization");
        answer([this, completion = std::move(completion)] {
            if (requestFailure)
                return completion(FeedbackAuthorization::unknown, requestFailure);
            authorizationAnswer = requestAnswer;
            completion(requestAnswer, nullptr);
        });
    }
    void send(const FeedbackNotice& notice, SendCompletion completion) override {
        calls.emplace_back("send " + std::string(rawValue(notice.kind)));
        answer([this, notice, completion = std::move(completion)] {
            if (sendFailure)
                return completion(sendFailure);
            sent.push_back(notice);
            completion(nullptr);
        });
    }
    void cancel(const std::vector<UUID>& ids) override {
        calls.emplace_back("cancel " + std::to_string(ids.size()));
        cancelled.insert(cancelled.end(), ids.begin(), ids.end());
    }

    // The notices sent and not cancelled, oldest first.
    std::vector<FeedbackNotice> shown() const {
        std::vector<FeedbackNotice> result;
        for (const auto& notice : sent)
            if (std::find(cancelled.begin(), cancelled.end(), notice.id) == cancelled.end())
                result.push_back(notice);
        return result;
    }
    std::size_t count(std::string_view call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    std::size_t waitingAnswers() const { return m_late.size(); }
    // Runs the oldest held-back answer; false when none waits.
    bool answerNext() {
        if (m_late.empty())
            return false;
        auto next = std::move(m_late.front());
        m_late.pop_front();
        next();
        return true;
    }
    void answerAll() {
        while (answerNext()) {
        }
    }

private:
    void answer(std::function<void()> work) {
        if (answerLate)
            m_late.push_back(std::move(work));
        else
            m_executor.post(std::move(work));
    }

    Executor& m_executor;
    std::deque<std::function<void()>> m_late;
};

// A sound player that records what it was asked to play and can be told to fail.
class FakeFeedbackSounds final : public FeedbackSoundPlaying {
public:
    // When set, play and playAlert throw it.
    std::exception_ptr failure;
    std::vector<FeedbackSound> played;
    std::size_t alerts = 0;
    std::size_t stops = 0;
    // "play <kind>", "alert", "stop", in call order (a failed play is recorded too).
    std::vector<std::string> calls;
    // What is playing now, as a real player would have it.
    std::optional<std::string> playing;

    void play(const FeedbackSound& sound) override {
        calls.emplace_back("play " + kindName(sound));
        if (failure)
            std::rethrow_exception(failure);
        played.push_back(sound);
        playing = kindName(sound);
    }
    void playAlert() override {
        calls.emplace_back("alert");
        if (failure)
            std::rethrow_exception(failure);
        ++alerts;
        playing = "alert";
    }
    void stop() override {
        calls.emplace_back("stop");
        ++stops;
        playing.reset();
    }

    // The case's name, as the settings file writes it: "awake", "rest", "extended", "custom".
    static std::string kindName(const FeedbackSound& sound) { return sound.toJSON().begin().key(); }
};

inline std::exception_ptr inputFailure(std::string_view text) {
    return std::make_exception_ptr(InputError(std::string(text)));
}

} // namespace oculant::test
