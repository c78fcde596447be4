/*
 * Sets up two test interfaces that differ in what scripts may call: ICmpTest2 publishes GetX,
 * ICmpTest1 publishes nothing. Each has a host whose GetX calls the script method and returns its
 * answer as an int.
 */
#include "simulation2/components/ICmpTest.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Test1)
END_INTERFACE_WRAPPER(Test1)

BEGIN_INTERFACE_WRAPPER(Test2)
DEFINE_INTERFACE_METHOD("GetX", ICmpTest2, GetX, 0)
END_INTERFACE_WRAPPER(Test2)

class CCmpTest1Scripted : public ICmpTest1
{
public:
	DEFAULT_SCRIPT_WRAPPER(Test1Scripted)

	int GetX() override
	{
		return m_Script.Call<int>("GetX");
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(Test1Scripted)

class CCmpTest2Scripted : public ICmpTest2
{
public:
	DEFAULT_SCRIPT_WRAPPER(Test2Scripted)

	int GetX() override
	{
		return m_Script.Call<int>("GetX");
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(Test2Scripted)
