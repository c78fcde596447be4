#include "tools/drevos/GameInterface/CommandProc.h"

#include <iterator>

#include "tools/drevos/GameInterface/EditorSession.h"

namespace DrevosMessage {

CommandProc& GetCommandProc()
{
	static CommandProc commandProc;
	return commandProc;
}

CommandProc::CommandProc()
{
	m_Commands.push_back(nullptr);
	m_CurrentCommand = m_Commands.begin();
}

CommandProc::~CommandProc()
{
	// Only the placeholder may be left: the Shutdown message destroys the
	// commands while the world they edit still exists.
	ENSURE(m_Commands.size() <= 1);
}

int CommandProc::CurrentIndex() const
{
	return (int)std::distance(m_Commands.begin(), cmdList::const_iterator(m_CurrentCommand)) - 1;
}

void CommandProc::Submit(Command* cmd)
{
	cmd->m_Generation = GetEditorGeneration();
	cmd->Do();
	if (cmd->m_Refused)
	{
		delete cmd;
		return;
	}
	for (cmdList::iterator it = std::next(m_CurrentCommand); it != m_Commands.end(); ++it)
		delete *it;
	m_Commands.erase(std::next(m_CurrentCommand), m_Commands.end());
	m_CurrentCommand = m_Commands.insert(m_Commands.end(), cmd);
}

void CommandProc::Undo()
{
	if (m_CurrentCommand == m_Commands.begin())
		return;
	if ((*m_CurrentCommand)->m_Generation == GetEditorGeneration())
		(*m_CurrentCommand)->Undo();
	--m_CurrentCommand;
}

void CommandProc::Redo()
{
	if (std::next(m_CurrentCommand) == m_Commands.end())
		return;
	++m_CurrentCommand;
	if ((*m_CurrentCommand)->m_Generation == GetEditorGeneration())
		(*m_CurrentCommand)->Redo();
}

void CommandProc::Merge()
{
	if (m_CurrentCommand == m_Commands.begin())
	{
		debug_warn(L"Merge illogic: no commands");
		return;
	}
	if (std::next(m_CurrentCommand) != m_Commands.end())
	{
		debug_warn(L"Merge illogic: not at stack top");
		return;
	}
	const cmdList::iterator previous = std::prev(m_CurrentCommand);
	if (previous == m_Commands.begin())
	{
		debug_warn(L"Merge illogic: only 1 command");
		return;
	}
	Command* current = *m_CurrentCommand;
	if ((*previous)->m_Generation != current->m_Generation)
		return;
	if ((*previous)->GetType() != current->GetType())
	{
		debug_printf(L"[incompatible: %hs -> %hs]\n", (*previous)->GetType(), current->GetType());
		debug_warn(L"Merge illogic: incompatible command");
		return;
	}
	current->Merge(*previous);
	// A type without a merge of its own has just reported that, and a merge
	// that found the two commands unfit has said why; deleting the command
	// anyway would keep its effect while no undo could take it back.
	if (!current->CanMerge() || current->m_MergeRefused)
	{
		current->m_MergeRefused = false;
		return;
	}
	delete current;
	m_Commands.erase(m_CurrentCommand);
	m_CurrentCommand = previous;
}

void CommandProc::Destroy()
{
	for (Command* cmd : m_Commands)
		delete cmd;	// the placeholder is null
	m_Commands.clear();
	// A fresh placeholder, so that a command after this one has a place to go.
	m_Commands.push_back(nullptr);
	m_CurrentCommand = m_Commands.begin();
}

}	// namespace DrevosMessage
