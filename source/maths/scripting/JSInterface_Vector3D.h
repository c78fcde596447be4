/*
 * The script class "Vector3D" of the GUI context: three float components x,
 * y and z (also readable and writable as the elements 0, 1 and 2) and a
 * toString method giving "[object Vector3D: ( x, y, z )]" with six decimals.
 *
 *   new Vector3D()          (0, 0, 0)
 *   new Vector3D(x, y, z)   each converted to a finite number; otherwise the
 *                           script error "Invalid parameters to Vector3D
 *                           constructor"
 *   any other count         reports "Invalid parameter(s) or count" and
 *                           yields null
 *
 * Assigning a component a value that is not a finite number (NaN, infinity,
 * a string that is not a number) is a script error and keeps the component.
 * Reading an element other than 0, 1 and 2 (v[3]) stops the script without a
 * message, as the older layer always did; writing one changes nothing.
 *
 * Native code reads a vector back with ToNative<CVector3D> and makes one with
 * ToJSVal<CVector3D> (scripting/JSConversions.h). Main thread only.
 */

#ifndef INCLUDED_JSINTERFACE_VECTOR3D
#define INCLUDED_JSINTERFACE_VECTOR3D

#include "scriptinterface/ScriptTypes.h"

class CVector3D;
struct JSFunctionSpec;
struct JSPropertySpec;

namespace JSI_Vector3D
{
	// The private data of each object: a vector owned with the info.
	class Vector3D_Info
	{
	public:
		Vector3D_Info();
		Vector3D_Info(float x, float y, float z);
		explicit Vector3D_Info(const CVector3D& copy);
		~Vector3D_Info();

		Vector3D_Info(const Vector3D_Info&) = delete;
		Vector3D_Info& operator=(const Vector3D_Info&) = delete;

		CVector3D* vector;
	};

	extern const JSClass JSI_class;
	extern const JSPropertySpec JSI_props[];
	extern const JSFunctionSpec JSI_methods[];

	// Registers the class with the scripting host.
	void init();

	bool construct(JSContext* cx, unsigned argc, JS::Value* vp);
	bool toString(JSContext* cx, unsigned argc, JS::Value* vp);

	// A new "Vector3D" object owning a copy of v; null with a script error
	// pending when it cannot be made (the class is not registered).
	JSObject* NewVector(JSContext* cx, const CVector3D& v);

	// The vector behind a "Vector3D" object; null for any other object.
	CVector3D* GetVector(JSObject* obj);
}

#endif // INCLUDED_JSINTERFACE_VECTOR3D
