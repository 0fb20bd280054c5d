/*
 * Simulates a card at the far end of a pseudo-terminal: each batch of bytes the PtyPeer thread
 * reads passes through Handle into the boot model, whose hand-over hook forwards later bytes to
 * the second-stage model. The first time the boot model reports done, Handle either appends the
 * sign-on to that same reply or starts a thread that sends it after a delay unless Stop comes
 * first. One mutex guards the flags and lastSent, which the peer thread, the sign-on thread and
 * the test all touch.
 */
#include "CardStandIn.h"

namespace testsupport {

CardStandIn::CardStandIn(Config c)
    : config(std::move(c)), boot(config.boot), second(config.seed),
      lastSent(std::chrono::steady_clock::now()) {
    boot.SetHandOver([this](const std::string &bytes) { return second.Feed(bytes); });
    // The peer is created last, so its thread only starts calling Handle once both models and the
    // hand-over hook exist.
    peer = std::make_unique<PtyPeer>([this](const std::string &received) { return Handle(received); });
    peer->SetLineRate(config.lineRate);
}

CardStandIn::~CardStandIn() {
    Stop();
}

void CardStandIn::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Set under the lock before notifying, so a SignOnLater already waiting sees it and
        // returns without sending.
        stopped = true;
    }
    stopping.notify_all();
    if (peer)
        peer->Stop();
    // Joined only after the peer has stopped, so Handle can no longer start a new sign-on thread.
    if (signOn.joinable())
        signOn.join();
}

void CardStandIn::Unplug() {
    Stop();
    peer->Unplug();
}

std::string CardStandIn::Handle(const std::string &received) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!powered)
            return {};
    }
    std::string reply = boot.Feed(received);
    bool startLoader = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!handedOver && boot.Done()) {
            handedOver = true;
            if (config.signsOn && config.signOnWithLastAck) {
                reply += CardSecondStageModel::SignOn();
                signedOn = true;
            } else {
                // No sign-on thread is started after Stop, since Stop's join may already have run.
                startLoader = config.signsOn && !stopped;
            }
        }
    }
    if (startLoader)
        signOn = std::thread([this] { SignOnLater(); });
    if (!reply.empty()) {
        // The answer takes its time on the line before the program has all of it.
        if (config.lineRate > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(reply.size()) *
                                                                  10'000'000LL / config.lineRate));
        Sent();
    }
    return reply;
}

void CardStandIn::SignOnLater() {
    std::unique_lock<std::mutex> guard(mutex);
    // The predicate makes the wait return true as soon as Stop sets stopped during the delay, and
    // then nothing is sent.
    if (stopping.wait_for(guard, std::chrono::milliseconds(config.signOnDelayMs), [this] { return stopped; }))
        return;
    // The mutex is released for the write, so Handle on the peer thread is not held up meanwhile.
    guard.unlock();
    peer->Send(CardSecondStageModel::SignOn());
    guard.lock();
    signedOn = true;
    lastSent = std::chrono::steady_clock::now();
}

void CardStandIn::Sent() {
    std::lock_guard<std::mutex> guard(mutex);
    lastSent = std::chrono::steady_clock::now();
}

void CardStandIn::SetPowered(bool on) {
    std::lock_guard<std::mutex> guard(mutex);
    powered = on;
}

bool CardStandIn::SignedOn() const {
    std::lock_guard<std::mutex> guard(mutex);
    return signedOn;
}

std::chrono::steady_clock::time_point CardStandIn::LastSent() const {
    std::lock_guard<std::mutex> guard(mutex);
    return lastSent;
}

} // namespace testsupport
