#include "lib/frequency_filter.h"

#include <algorithm>
#include <cmath>

#include "lib/debug.h"

namespace {

// Turns event times into a frequency, measured over intervals long enough for
// the timer's resolution not to matter.
class FrequencyEstimator
{
public:
	explicit FrequencyEstimator(double resolution)
		: m_minDeltaTime(4.0 * resolution), m_lastTime(0.0), m_numEvents(0)
	{
	}

	// Counts one event; returns true and the frequency when an interval ends.
	bool operator()(double time, double& frequency)
	{
		m_numEvents++;

		if (m_lastTime == 0.0)
			m_lastTime = time;

		const double deltaTime = time - m_lastTime;
		if (deltaTime <= m_minDeltaTime)
			return false;

		frequency = m_numEvents / deltaTime;
		m_numEvents = 0;
		m_lastTime = time;
		return true;
	}

private:
	double m_minDeltaTime;
	double m_lastTime;	// 0 until the first event
	int m_numEvents;
};

// Chooses how strongly the next measurement moves the smoothed value: little
// for small jitter and single spikes, much for a lasting change of level.
class Controller
{
public:
	explicit Controller(double initialValue)
		: m_timesOnSameSide(0)
	{
		std::fill(m_history, m_history + 3, initialValue);
	}

	// See IirFilter for what the bias means.
	double ComputeBias(double smoothedValue, double value)
	{
		if (WasOnSameSide(value))
			m_timesOnSameSide++;
		else
			m_timesOnSameSide = 0;

		m_history[0] = m_history[1];
		m_history[1] = m_history[2];
		m_history[2] = value;

		const double difference = fabs(smoothedValue - value) / smoothedValue;

		// Small jitter: keep the normal, moderate smoothing.
		if (difference < 0.04)
			return -1.0;

		// One outlier between two similar values: nearly ignore it.
		if (WasSpike())
			return -2.0;

		// Several measurements beyond the whole history: the level changed.
		if (m_timesOnSameSide >= 3)
			return std::min(m_timesOnSameSide, 4);

		// A big jump that has not lasted yet.
		return (difference > 0.3) ? -4.0 : 0.0;
	}

private:
	bool WasOnSameSide(double value) const
	{
		const double* const end = m_history + 3;
		const bool aboveAll = std::all_of(m_history, end, [value](double h) { return value >= h; });
		const bool belowAll = std::all_of(m_history, end, [value](double h) { return value < h; });
		return aboveAll || belowAll;
	}

	bool WasSpike() const
	{
		const double h0 = m_history[0], h1 = m_history[1], h2 = m_history[2];

		// Monotonic: a trend, not a spike.
		if ((h0 - h1) * (h1 - h2) > 0.0)
			return false;

		// The outer values differ: a change of level.
		if (fabs(h0 - h2) / h0 > 0.05)
			return false;

		return fabs(h1 - h2) / h1 >= 0.1;
	}

	double m_history[3];	// oldest first
	int m_timesOnSameSide;
};

// First-order low-pass filter whose weight of the new value depends on a bias:
// 0.1 to the power 1/b for b > 0, 1 for b = 0 and -b for b < 0.
class IirFilter
{
public:
	explicit IirFilter(double initialValue)
		: m_base(0.1), m_output(initialValue)
	{
	}

	double operator()(double x, double bias)
	{
		double exponent;
		if (bias > 0.0)
			exponent = 1.0 / bias;
		else if (bias == 0.0)
			exponent = 1.0;
		else
			exponent = -bias;
		const double alpha = pow(m_base, exponent);
		m_output = alpha * x + (1.0 - alpha) * m_output;
		return m_output;
	}

private:
	double m_base;
	double m_output;
};

class FrequencyFilter : public IFrequencyFilter
{
public:
	FrequencyFilter(double resolution, double expectedFrequency)
		: m_frequencyEstimator(resolution), m_controller(expectedFrequency), m_iirFilter(expectedFrequency),
		  m_stableFrequency((int)expectedFrequency), m_smoothedFrequency(expectedFrequency)
	{
		ENSURE(resolution > 0.0);
	}

	void Update(double time) override
	{
		double frequency;
		if (!m_frequencyEstimator(time, frequency))
			return;

		const double bias = m_controller.ComputeBias(m_smoothedFrequency, frequency);
		m_smoothedFrequency = m_iirFilter(frequency, bias);

		// The band is computed with the single-precision 0.05, as the figure
		// always has been.
		const double band = m_stableFrequency * (double)0.05f;
		if (fabs(m_smoothedFrequency - m_stableFrequency) > band)
			m_stableFrequency = (int)(m_smoothedFrequency + 0.99);
	}

	double SmoothedFrequency() const override
	{
		return m_smoothedFrequency;
	}

	int StableFrequency() const override
	{
		return m_stableFrequency;
	}

private:
	FrequencyEstimator m_frequencyEstimator;
	Controller m_controller;
	IirFilter m_iirFilter;

	int m_stableFrequency;
	double m_smoothedFrequency;
};

}	// namespace

PIFrequencyFilter CreateFrequencyFilter(double resolution, double expectedFrequency)
{
	return std::make_shared<FrequencyFilter>(resolution, expectedFrequency);
}
