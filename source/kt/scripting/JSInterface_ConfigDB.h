/*
 * The configuration database as GUI scripts see it: the global g_ConfigDB
 * with the read-only properties default, system, mod and user, each a
 * "ConfigNamespace" object of that namespace (the command line's is not
 * shown).
 *
 * On a namespace object:
 * - reading a name gives the first value of that key as found from the
 *   namespace downwards (the command line first), as a string with one
 *   character per byte; a key found nowhere reads as undefined; the methods
 *   below are never shadowed by keys;
 * - assigning a name stores the value's string form as the key's value in
 *   that namespace itself (the assignment fails when either does not convert
 *   to a string);
 * - writeFile(path) -> whether the namespace's own keys were written to that
 *   VFS file (only files below "config/" are written, see CConfigDB);
 * - reload() -> whether the namespace was read again from its file;
 * - setFile(path) sets the file reload reads.
 * A method called with another number of arguments, or on anything but a
 * namespace object, stops the script without a message. While no CConfigDB
 * exists, reads give undefined and everything else is a script error.
 *
 * Main thread only.
 */

#ifndef INCLUDED_JSINTERFACE_CONFIGDB
#define INCLUDED_JSINTERFACE_CONFIGDB

namespace JSI_ConfigDB
{
	// Registers the script types "ConfigDB" and "ConfigNamespace" with the
	// scripting host and makes g_ConfigDB. The database itself may be created
	// later: every access looks it up.
	void init();
}

#endif // INCLUDED_JSINTERFACE_CONFIGDB
