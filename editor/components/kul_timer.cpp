/*
 * Checks each tick against a stored due time, rearming for the remainder when it is early and
 * otherwise moving the deadline on before calling back.
 */
#include "editor/components/kul_timer.h"

#include <cmath>

KULTimer::~KULTimer() {
    callback = nullptr;
    stopTimer();
}

void KULTimer::start(int ms) {
    period_ = ms;
    dueMs_ = juce::Time::getMillisecondCounterHiRes() + ms;
    startTimer(ms);
}

void KULTimer::timerCallback() {
    const int left = KULTimerRemainingMs(dueMs_);
    if (left > 0) {
        // Early: wait for the rest of the interval.
        startTimer(left);
        return;
    }
    if (period_ > 0) {
        dueMs_ = juce::Time::getMillisecondCounterHiRes() + period_;
        // Restores the period after a shortened wait, ahead of the callback so that a stop or
        // restart made there stands.
        if (getTimerInterval() != period_) startTimer(period_);
    }
    if (callback) callback();
}

int KULTimerRemainingMs(double dueMs) {
    const double left = dueMs - juce::Time::getMillisecondCounterHiRes();
    return left > 0.0 ? int(std::ceil(left)) : 0;
}
