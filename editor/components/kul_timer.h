// A timer that calls a stored callback.
//
// The framework may deliver a tick up to about 100 ms before the interval has passed; a timer
// started with start() notes when it is due and, on an early tick, waits for the rest.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class KULTimer : public juce::Timer {
public:
    KULTimer() = default;
    ~KULTimer() override;

    // Starts (or restarts) the timer to call back `ms` milliseconds from now, then every `ms`.
    void start(int ms);
    void timerCallback() override;

    std::function<void()> callback;

private:
    double dueMs_ = 0;
    int period_ = 0;  // 0: started with startTimer, every tick calls back
};

// Milliseconds left until `dueMs` (a juce::Time::getMillisecondCounterHiRes() reading),
// rounded up; 0 when due. Shared by the components that keep their own timers.
int KULTimerRemainingMs(double dueMs);
