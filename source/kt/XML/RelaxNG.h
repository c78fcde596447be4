#ifndef INCLUDED_RELAXNG
#define INCLUDED_RELAXNG

/*
RelaxNGValidator checks XML documents against one compiled RELAX NG grammar
with libxml2. It answers only valid or not; libxml2's detailed diagnostics
reach the log through the handler that CZezodoziz::Startup installs. Every
failure is logged as an error and returns false; nothing is thrown.
Main thread only.
*/

#include <memory>
#include <string>

typedef struct _xmlRelaxNG xmlRelaxNG;
typedef xmlRelaxNG* xmlRelaxNGPtr;

class RelaxNGValidator
{
public:
	RelaxNGValidator();
	~RelaxNGValidator();
	RelaxNGValidator(const RelaxNGValidator&) = delete;
	RelaxNGValidator& operator=(const RelaxNGValidator&) = delete;

	// Compiles the grammar given as the text of a RELAX NG schema (not a
	// path). Once per validator: a second call is a failed assertion. A
	// grammar that fails to compile leaves the validator without one.
	bool LoadGrammar(const std::string& grammar);

	// A validator of the grammar, shared with whoever asked for the same text
	// last. libxml2 keeps a part of every grammar it compiles until the
	// process ends (some hundred KiB of a large grammar), so grammars made
	// again and again (one per game) are compiled once. The four validators
	// asked for last are kept until ForgetShared.
	static std::shared_ptr<RelaxNGValidator> Shared(const std::string& grammar);

	// Whether a grammar compiled: a validator without one refuses every
	// document.
	bool HasGrammar() const { return m_Schema != nullptr; }

	// Lets the shared validator go. A compiled grammar points into the XML
	// library's own state, so the library's shut-down (CZezodoziz::Terminate)
	// calls this first; validators still held elsewhere are not usable after
	// it either.
	static void ForgetShared();

	// Validates a document given as wide text; it gets an XML declaration put
	// in front, so the text must not carry one of its own.
	bool Validate(const std::wstring& filename, const std::wstring& document);

	// Validates a document given as UTF-8 text; filename only names it in
	// diagnostics.
	bool ValidateEncoded(const std::wstring& filename, const std::string& document);

private:
	xmlRelaxNGPtr m_Schema;
};

#endif
