// Speed of the simulation state: saving, loading and hashing a state of
// 10,000 entities with four components each (three native, one script
// component with nested data), and one turn with every entity subscribed to
// MT_Update (native and script handlers). Each figure is printed beside the
// raw library doing its part of the same work in the same process, with
// ours/raw as throughput (the raw time over ours; 1.0 is parity, higher is
// better). The MD5 and script value rows do all of our work; the others are
// yardsticks, not like for like, since the raw side leaves out what has no
// raw equivalent (the native components, the message dispatch, the walk of
// the state that a save and a hash make), and their labels say so:
//   Update            a C++ loop calling the same script handlers through the
//                     engine's API (one realm entered for the whole loop)
//   SerializeState    OpenSSL's MD5 of the bytes it wrote, plus those bytes
//                     written into a fresh std::stringstream in 64 KiB
//                     blocks and taken out as a string: what the timed save
//                     does with ours (the stream growing into fresh pages
//                     costs both sides the same)
//   SerializeState into a kept buffer
//                     OpenSSL's MD5 of the bytes alone: the save written
//                     into a buffer that keeps its memory from one save to
//                     the next, so that only the serializer is timed
//   ComputeStateHash  OpenSSL's MD5 of the same bytes alone; both sides
//                     timed by the clock, since our digest runs beside the
//                     walk on a thread of its own (every other row is timed
//                     by this thread's processor time on both sides)
//   our MD5           OpenSSL's MD5 of the same bytes
//   script values read  the engine's structured-clone read of the same
//                     script objects: ours reads the state's script objects
//                     written alone by our writer, the engine its own clone
//                     of them, each making the same new objects
// The whole DeserializeState is printed as a throughput.
//
//     bench_simulation2 [entities] [dump folder]      (default 10000)
//
// With a dump folder the saved state, the state after a load and a save, the
// full and quick hashes and the state after the timed turns are written
// there, so that two builds can be compared byte for byte with cmp.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <ctime>
#include <vector>

#include <openssl/evp.h>

#include "lib/path.h"
#include "lib/timer.h"
#include "maths/MD5.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/Simulation2.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/Component.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// Processor time of this thread: other work on a busy machine then
	// changes the figures much less than wall time would.
	double ThreadSeconds()
	{
		timespec ts;
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
	}

	// Seconds taken by f on the given clock (this thread's processor time
	// unless told otherwise), best of seven runs.
	template<typename F>
	double Time(F f, double (*clock)() = ThreadSeconds)
	{
		double best = 1e300;
		for (int run = 0; run < 7; ++run)
		{
			const double start = clock();
			f();
			best = std::min(best, clock() - start);
		}
		return best;
	}

	void Throughput(const char* what, double bytes, double seconds)
	{
		printf("%-40s %8.2f MB in %8.4f s  %9.1f MB/s\n", what, bytes / (1024.0 * 1024.0), seconds,
			bytes / (1024.0 * 1024.0) / seconds);
	}

	// One row: our time, the raw reference's time for the same work, and the
	// ratio of our throughput to the reference's.
	void Ratio(const char* what, double ours, const char* raw, double theirs)
	{
		printf("%-40s %8.4f s   %-32s %8.4f s   ours/raw %5.2f\n", what, ours, raw, theirs, theirs / ours);
	}

	void Dump(const std::string& folder, const char* name, const std::string& bytes)
	{
		if (folder.empty())
			return;
		const std::string pathname = folder + "/" + name;
		FILE* f = fopen(pathname.c_str(), "wb");
		if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
		{
			fprintf(stderr, "cannot write %s\n", pathname.c_str());
			exit(1);
		}
		fclose(f);
	}

	std::string Save(CSimulation2& sim)
	{
		std::stringstream stream;
		sim.SerializeState(stream);
		return stream.str();
	}

	// The stream's part of Save: the bytes into a fresh stream in the
	// blocks our writer hands it, and out again.
	std::string Restream(const std::string& bytes)
	{
		std::stringstream stream;
		const size_t block = 64 * 1024;
		for (size_t i = 0; i < bytes.size(); i += block)
			stream.write(bytes.data() + i, (std::streamsize)std::min(block, bytes.size() - i));
		return stream.str();
	}

	// An output stream into a string that keeps its memory between saves.
	class KeptBuffer : public std::streambuf
	{
	public:
		std::string m_Bytes;

	protected:
		std::streamsize xsputn(const char* data, std::streamsize n) override
		{
			m_Bytes.append(data, (size_t)n);
			return n;
		}
		int_type overflow(int_type c) override
		{
			if (c != traits_type::eof())
				m_Bytes.push_back((char)c);
			return c;
		}
	};

	const wchar_t* const BENCH_SCRIPT =
		L"Engine.RegisterInterface('Bench');\n"
		L"function BenchData() {}\n"
		L"BenchData.prototype.Init = function() {\n"
		L"	this.hp = 100 + this.entity % 50;\n"
		L"	this.pos = [this.entity * 1.5, this.entity % 97];\n"
		L"	this.orders = [{type: 'walk', target: this.entity + 1}, {type: 'gather', resource: 'wood'}];\n"
		L"	this.name = 'unit ' + this.entity;\n"
		L"};\n"
		L"BenchData.prototype.OnUpdate = function(msg) { this.hp -= msg.turnLength; };\n"
		L"Engine.RegisterComponentType(IID_Bench, 'BenchData', BenchData);\n";
}

int main(int argc, char** argv)
{
	const int entities = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
	const std::string dumpFolder = argc > 2 ? argv[2] : "";
	timer_LatchStartTime();
	ScriptInterface::StartUp();
	{
		CSimulation2 sim(nullptr, nullptr);
		sim.ResetState(true, true);
		CComponentManager& cm = sim.GetSimContext().GetComponentManager();
		ScriptInterface& si = sim.GetScriptInterface();
		if (!si.LoadScript(L"bench.js", BENCH_SCRIPT))
		{
			fprintf(stderr, "bench script failed\n");
			return 1;
		}
		const ComponentTypeId benchData = cm.LookupCID("BenchData");
		int benchIid = 0;
		si.Eval("IID_Bench", benchIid);
		const CParamNode node;
		std::vector<entity_id_t> ids;
		for (int i = 0; i < entities; ++i)
		{
			const entity_id_t ent = cm.AllocateNewEntity();
			ids.push_back(ent);
			cm.AddComponent(ent, CID_Test1A, node);
			cm.AddComponent(ent, CID_Test2A, node);
			cm.AddComponent(ent, CID_Position, node);
			cm.AddComponent(ent, benchData, node);
		}

		std::string state;
		const double tSave = Time([&] { state = Save(sim); });
		const double bytes = (double)state.size();
		printf("%d entities, state of %.0f bytes\n", entities, bytes);
		Throughput("SerializeState", bytes, tSave);
		Dump(dumpFolder, "state.bin", state);

		u8 digest[16];
		const double tMD5 = Time([&] {
			class MD5 md5;
			md5.Update((const u8*)state.data(), state.size());
			md5.Final(digest);
		});
		unsigned char rawDigest[EVP_MAX_MD_SIZE];
		const double tRawMD5 = Time([&] {
			unsigned int len = 0;
			EVP_Digest(state.data(), state.size(), rawDigest, &len, EVP_md5(), nullptr);
		});
		if (memcmp(digest, rawDigest, sizeof(digest)) != 0)
		{
			fprintf(stderr, "our MD5 differs from OpenSSL's\n");
			return 1;
		}
		std::string restreamed;
		const double tRawSave = Time([&] {
			unsigned int len = 0;
			EVP_Digest(state.data(), state.size(), rawDigest, &len, EVP_md5(), nullptr);
			restreamed = Restream(state);
		});
		if (restreamed != state)
		{
			fprintf(stderr, "the stream changed the bytes\n");
			return 1;
		}

		KeptBuffer kept;
		kept.m_Bytes.reserve(state.size() * 2);
		const double tSaveKept = Time([&] {
			kept.m_Bytes.clear();
			std::ostream out(&kept);
			sim.SerializeState(out);
		});
		if (kept.m_Bytes != state)
		{
			fprintf(stderr, "the save into a kept buffer differs\n");
			return 1;
		}

		std::string hash;
		// The digest of a large state runs on a thread of its own beside the
		// walk: the hash is timed by the clock, not by this thread's time.
		const double tHash = Time([&] { sim.ComputeStateHash(hash, false); }, timer_Time);
		const double tRawMD5Wall = Time([&] {
			unsigned int len = 0;
			EVP_Digest(state.data(), state.size(), rawDigest, &len, EVP_md5(), nullptr);
		}, timer_Time);
		Dump(dumpFolder, "hash_full.bin", hash);
		const double tQuick = Time([&] { sim.ComputeStateHash(hash, true); });
		Dump(dumpFolder, "hash_quick.bin", hash);

		const double tLoad = Time([&] {
			std::istringstream in(state);
			sim.DeserializeState(in);
		});
		Dump(dumpFolder, "state_reloaded.bin", Save(sim));

		// Every entity's script object read back, by ours from our writer's
		// bytes of them and by the engine from one structured clone of them.
		double tValues, tRawLoad;
		{
			ScriptInterface::Request rq(si);
			JS::RootedObject all(rq.cx, JS::NewArrayObject(rq.cx, entities));
			for (int i = 0; i < entities; ++i)
			{
				IComponent* cmp = cm.QueryInterface(ids[i], (InterfaceId)benchIid);
				JS::RootedValue instance(rq.cx, cmp ? cmp->GetJSInstance() : JS::UndefinedHandleValue);
				JS_SetElement(rq.cx, all, i, instance);
			}
			JS::RootedValue allVal(rq.cx, JS::ObjectValue(*all));
			std::shared_ptr<ScriptInterface::StructuredClone> clone = si.WriteStructuredClone(allVal);
			tRawLoad = Time([&] {
				JS::RootedValue copy(rq.cx);
				si.ReadStructuredClone(clone, &copy);
			});
			std::string values;
			{
				std::ostringstream out;
				CStdSerializer ser(si, out);
				ser.ScriptVal("values", allVal);
				values = out.str();
			}
			tValues = Time([&] {
				std::istringstream in(values);
				CStdDeserializer deser(si, in);
				JS::RootedValue copy(rq.cx);
				deser.ScriptVal("values", &copy);
			});
		}

		const double tUpdate = Time([&] { sim.Update(200); });

		// The raw turn: each entity's OnUpdate called from C++ with one
		// message object, in one realm.
		double tRawUpdate;
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue msg(rq.cx);
			CMessageUpdate(CFixed::FromInt(200) / 1000).ToJSVal(si, &msg);
			JS::RootedObjectVector instances(rq.cx);
			for (int i = 0; i < entities; ++i)
			{
				IComponent* cmp = cm.QueryInterface(ids[i], (InterfaceId)benchIid);
				if (cmp && cmp->GetJSInstance().isObject())
					(void)instances.append(&cmp->GetJSInstance().toObject());
			}
			tRawUpdate = Time([&] {
				JS::RootedObject obj(rq.cx);
				JS::RootedValue ret(rq.cx);
				for (size_t i = 0; i < instances.length(); ++i)
				{
					obj = instances[i];
					JS_CallFunctionName(rq.cx, obj, "OnUpdate", JS::HandleValueArray(msg), &ret);
				}
			});
		}
		Dump(dumpFolder, "state_after_turns.bin", Save(sim));
		sim.ComputeStateHash(hash, false);
		Dump(dumpFolder, "hash_after_turns.bin", hash);

		printf("%-40s %8.4f s\n", "ComputeStateHash (quick)", tQuick);
		printf("\n");
		Ratio("Update (one turn)", tUpdate, "script handlers from C++", tRawUpdate);
		Throughput("DeserializeState", bytes, tLoad);
		Ratio("SerializeState", tSave, "yardstick: MD5+restream of bytes", tRawSave);
		Ratio("SerializeState into a kept buffer", tSaveKept, "yardstick: MD5 of the bytes", tRawMD5);
		Ratio("script values read", tValues, "structured-clone read", tRawLoad);
		Ratio("ComputeStateHash (full), wall clock", tHash, "yardstick: MD5 of bytes, wall", tRawMD5Wall);
		Ratio("our MD5", tMD5, "OpenSSL MD5", tRawMD5);
	}
	ScriptInterface::ShutDown();
	return 0;
}
