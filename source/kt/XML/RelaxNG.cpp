/*
 * Turns grammar text into a libxml2 schema and checks documents against it by parsing each into a
 * temporary tree. Callers load a validator of their own once, or take one from a short list kept
 * in order of last use, where the grammar text itself is the key. Wide text is converted to UTF-8
 * and then follows the same path as encoded text. The schema lives as long as its validator, while
 * contexts and trees are released before the call that made them returns.
 */
#include "kt/XML/RelaxNG.h"

#include <algorithm>
#include <climits>
#include <vector>

#include <libxml/parser.h>
#include <libxml/relaxng.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "lib/timer.h"
#include "lib/utf8.h"

TIMER_ADD_CLIENT(xml_validation);

namespace
{
	// Main thread only, as every validator.
	struct SShared
	{
		std::string grammar;
		std::shared_ptr<RelaxNGValidator> validator;
	};
	// The few grammars asked for last, the latest first: the renderer's and
	// the games' grammars take turns without compiling again.
	const size_t MAX_SHARED = 4;
	std::vector<SShared> g_Shared;
}

std::shared_ptr<RelaxNGValidator> RelaxNGValidator::Shared(const std::string& grammar)
{
	auto it = std::find_if(g_Shared.begin(), g_Shared.end(), [&](const SShared& s) { return s.grammar == grammar; });
	if (it == g_Shared.end())
	{
		auto validator = std::make_shared<RelaxNGValidator>();
		// The result is not looked at: a grammar that fails to compile takes a place in the list
		// too, so asking for it again neither compiles nor logs again.
		validator->LoadGrammar(grammar);
		if (g_Shared.size() >= MAX_SHARED)
			g_Shared.pop_back();
		g_Shared.insert(g_Shared.begin(), SShared{ grammar, std::move(validator) });
	}
	else
		std::rotate(g_Shared.begin(), it, it + 1);
	// Either branch leaves the wanted entry in front. With A, B, C in the list, asking for C gives
	// C, A, B.
	return g_Shared.front().validator;
}

void RelaxNGValidator::ForgetShared()
{
	g_Shared.clear();
}

RelaxNGValidator::RelaxNGValidator()
	: m_Schema(nullptr)
{
}

RelaxNGValidator::~RelaxNGValidator()
{
	if (m_Schema)
		xmlRelaxNGFree(m_Schema);
}

bool RelaxNGValidator::LoadGrammar(const std::string& grammar)
{
	TIMER_ACCRUE(xml_validation);

	ENSURE(m_Schema == NULL);
	// After the report the new grammar replaces the old one, which would
	// otherwise leak.
	if (m_Schema)
	{
		xmlRelaxNGFree(m_Schema);
		m_Schema = nullptr;
	}

	// libxml2 takes the length as an int, so a longer text is refused before the cast.
	if (grammar.size() > (size_t)INT_MAX)
	{
		LOGERROR(L"RelaxNGValidator: Failed to compile schema");
		return false;
	}
	xmlRelaxNGParserCtxtPtr ctxt = xmlRelaxNGNewMemParserCtxt(grammar.c_str(), (int)grammar.size());
	m_Schema = ctxt ? xmlRelaxNGParse(ctxt) : nullptr;
	if (ctxt)
		xmlRelaxNGFreeParserCtxt(ctxt);

	if (m_Schema == NULL)
	{
		LOGERROR(L"RelaxNGValidator: Failed to compile schema");
		return false;
	}
	return true;
}

bool RelaxNGValidator::Validate(const std::wstring& filename, const std::wstring& document)
{
	std::string docutf8 = "<?xml version='1.0' encoding='utf-8'?>" + utf8_from_wstring(document);
	return ValidateEncoded(filename, docutf8);
}

bool RelaxNGValidator::ValidateEncoded(const std::wstring& filename, const std::string& document)
{
	TIMER_ACCRUE(xml_validation);

	if (!m_Schema)
	{
		LOGERROR(L"RelaxNGValidator: No grammar loaded");
		return false;
	}

	xmlDocPtr doc = nullptr;
	// NONET keeps the parser from fetching anything over the network. An oversized document leaves
	// doc null and is reported as a parse failure.
	if (document.size() <= (size_t)INT_MAX)
		doc = xmlReadMemory(document.c_str(), (int)document.size(), utf8_from_wstring(filename).c_str(), NULL, XML_PARSE_NONET);
	if (doc == NULL)
	{
		LOGERROR(L"RelaxNGValidator: Failed to parse document");
		return false;
	}

	xmlRelaxNGValidCtxtPtr ctxt = xmlRelaxNGNewValidCtxt(m_Schema);
	// Zero means valid, a positive result invalid and a negative one an internal error, which a
	// missing context counts as.
	const int ret = ctxt ? xmlRelaxNGValidateDoc(ctxt, doc) : -1;
	if (ctxt)
		xmlRelaxNGFreeValidCtxt(ctxt);
	xmlFreeDoc(doc);

	if (ret == 0)
		return true;
	if (ret > 0)
	{
		LOGERROR(L"RelaxNGValidator: Validation failed");
		return false;
	}
	LOGERROR(L"RelaxNGValidator: Internal error %d", ret);
	return false;
}
