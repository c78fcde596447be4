#ifndef INCLUDED_SHADERPROGRAMFILE
#define INCLUDED_SHADERPROGRAMFILE

// Reads the XML files of the GLSL program handles through the binary XML
// cache and logs their errors with CLogger: what the handles, which live
// below the XML layer, cannot do themselves. Start-up installs it once the
// XML parser and the VFS stand; shut-down removes it.

class IOglProgramFileReader;

// The process-wide reader (it holds no state of its own).
IOglProgramFileReader& GetShaderProgramFileReader();

// Installs the reader for the program handles, or removes it.
void InstallShaderProgramFileReader();
void RemoveShaderProgramFileReader();

#endif // INCLUDED_SHADERPROGRAMFILE
