#ifndef INCLUDED_SCOPEDENVIRONMENT
#define INCLUDED_SCOPEDENVIRONMENT

#include <cstdlib>
#include <string>
#include <vector>

// Sets (or, with a null value, unsets) environment variables for one scope
// and puts the old values back afterwards.
class ScopedEnvironment
{
public:
	ScopedEnvironment() = default;
	ScopedEnvironment(const ScopedEnvironment&) = delete;
	ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

	~ScopedEnvironment()
	{
		for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
		{
			if (it->had)
				setenv(it->name.c_str(), it->value.c_str(), 1);
			else
				unsetenv(it->name.c_str());
		}
	}

	void Set(const char* name, const char* value)
	{
		const char* old = getenv(name);
		m_Saved.push_back({ name, old != nullptr, old ? old : "" });
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}

	// HOME at the given folder and no XDG variable, so that nothing a test
	// runs can reach the real per-user folders.
	void IsolateHome(const std::string& home)
	{
		Set("HOME", home.c_str());
		for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
			Set(name, nullptr);
	}

private:
	struct Saved
	{
		std::string name;
		bool had;
		std::string value;
	};
	std::vector<Saved> m_Saved;
};

#endif
