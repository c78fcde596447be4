#ifndef INCLUDED_FREQUENCY_FILTER
#define INCLUDED_FREQUENCY_FILTER

// The frame-rate filter behind the frames-per-second figure: fed the time of
// every event (frame), it gives a smoothed frequency that follows real changes
// quickly but ignores single spikes, and a stable integer figure that changes
// only when the smoothed value leaves a 5 % band around it. Used by one thread.

#include <memory>

class IFrequencyFilter
{
public:
	virtual ~IFrequencyFilter() {}

	// Counts one event at time (seconds, e.g. timer_Time()).
	virtual void Update(double time) = 0;

	// Events per second, smoothed.
	virtual double SmoothedFrequency() const = 0;

	// The integer figure for display.
	virtual int StableFrequency() const = 0;
};

typedef std::shared_ptr<IFrequencyFilter> PIFrequencyFilter;

// resolution: the timer's resolution in seconds (must be positive); intervals of
// at most four times it are not measured. expectedFrequency: the starting value
// of both figures.
PIFrequencyFilter CreateFrequencyFilter(double resolution, double expectedFrequency);

#endif
