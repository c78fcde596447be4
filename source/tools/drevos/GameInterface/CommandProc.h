#ifndef INCLUDED_DREVOS_COMMANDPROC
#define INCLUDED_DREVOS_COMMANDPROC

// Undoable edits. A command is made by name from a data record that the UI
// sent (and that the command then owns), does and undoes itself, and can fold
// a later command of its type into itself. The processor keeps the history with
// a current position: Undo and Redo move along it, and a new command cuts off
// what was undone.
//
// A command type N is written as
//   BEGIN_COMMAND(N)
//   { ... Do(), Undo(), Redo(), optionally MergeIntoPrevious(cN* previous) ... };
//   END_COMMAND(N)
// at global scope, with its data record dN (a struct in the messages header);
// it is registered under "cN" through cN_create, and GetType() gives "N".
//
// Loop thread only.

#include <list>
#include <type_traits>

#include "lib/debug.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/Messages.h"

namespace DrevosMessage {

class Command
{
public:
	// Frees the command and the data record it owns.
	virtual ~Command() {}
	virtual void Do() = 0;
	virtual void Undo() = 0;
	virtual void Redo() = 0;
	// Folds this command's effect into previous (same type, directly before).
	virtual void Merge(Command* previous) = 0;
	// One static text per type: equal pointers mean equal types.
	virtual const char* GetType() const = 0;
	// Whether the type has its own merge (MergeIntoPrevious); one without is
	// never merged, so that its effect stays undoable.
	virtual bool CanMerge() const = 0;

protected:
	// Called by a MergeIntoPrevious that finds the two commands cannot be
	// one (it has reported why): both stay in the history as they were.
	void RefuseMerge() { m_MergeRefused = true; }
	// Called by a Do that finds the command cannot be done (it has reported
	// why and changed nothing): the command is deleted and the history stays
	// as it was, undone commands included.
	void Refuse() { m_Refused = true; }

private:
	friend class CommandProc;
	// The editor session's generation when it was submitted: a command of a
	// game that a load or generation has replaced would edit the wrong map,
	// so its undo and redo change nothing.
	unsigned int m_Generation = 0;
	bool m_MergeRefused = false;
	bool m_Refused = false;
};

class CommandProc
{
public:
	CommandProc();
	// A history still holding commands is a failed check; the commands are not
	// freed then.
	~CommandProc();

	// Does cmd, then deletes the undone commands, appends cmd and makes it
	// current; a command that its Do refuses is only deleted.
	void Submit(Command* cmd);
	void Undo();
	void Redo();
	// Folds the current command into the one before it: reported and nothing
	// changed when there is none, the current one is not the last, or the two
	// are of different types or cannot merge. Commands of two different game
	// sessions are left apart without a report (the first step of a drag after
	// a load meets the last one before it).
	void Merge();
	// Deletes every command; the history is empty again and takes new ones.
	void Destroy();

	// The history below the placeholder: (commands, index of the current one
	// among them, or -1 when nothing is done). For tests.
	size_t NumCommands() const { return m_Commands.size() - 1; }
	int CurrentIndex() const;

private:
	typedef std::list<Command*> cmdList;
	// The first element is a null placeholder: the state with nothing done.
	cmdList m_Commands;
	cmdList::iterator m_CurrentCommand;
};

CommandProc& GetCommandProc();

// Whether the command class T declares its own public
// MergeIntoPrevious(T* previous).
template<typename T, typename = void>
struct HasOwnMerge : std::false_type
{
};

template<typename T>
struct HasOwnMerge<T, std::void_t<decltype(static_cast<void (T::*)(T*)>(&T::MergeIntoPrevious))>> : std::true_type
{
};

}	// namespace DrevosMessage

// The three layers of command N: cN_base holds the data record dN (msg), the
// handler's cN does the work (and may declare a public
// MergeIntoPrevious(cN* previous)), cN_sub (final) creates, names, merges and
// frees.
#define BEGIN_COMMAND(N) \
	namespace DrevosMessage { \
	class c##N##_base : public Command \
	{ \
	public: \
		typedef d##N DataType; \
		void MergeIntoPrevious(void*) { debug_warn(L"MergeIntoPrevious unimplemented in command " #N); } \
	protected: \
		const d##N* msg = nullptr; \
	}; \
	class c##N : public c##N##_base

#define END_COMMAND(N) \
	class c##N##_sub final : public c##N \
	{ \
	public: \
		static Command* Create(const void* data) \
		{ \
			c##N##_sub* cmd = new c##N##_sub; \
			cmd->msg = static_cast<const d##N*>(data); \
			return cmd; \
		} \
		void Merge(Command* previous) override { this->MergeIntoPrevious(static_cast<c##N*>(static_cast<c##N##_sub*>(previous))); } \
		const char* GetType() const override { return #N; } \
		bool CanMerge() const override { return HasOwnMerge<c##N>::value; } \
		~c##N##_sub() override \
		{ \
			ShareableDelete(const_cast<d##N*>(this->msg)); \
			this->msg = nullptr; \
		} \
	}; \
	cmdHandler c##N##_create() { return &c##N##_sub::Create; } \
	}

#endif
