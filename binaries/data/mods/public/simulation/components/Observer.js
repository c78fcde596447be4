// Watches the world: the entities destroyed anywhere, the pings it gets, and
// what a native test component reports.
function Observer() {}

Observer.prototype.Init = function()
{
	this.destroyed = [];
	this.pings = [];
	NoteCreation("Observer", this.entity);
};

Observer.prototype.OnGlobalDestroy = function(msg)
{
	this.destroyed.push(msg.entity);
};

Observer.prototype.OnPing = function(msg)
{
	this.pings.push("local " + msg.text);
};

Observer.prototype.OnGlobalPing = function(msg)
{
	this.pings.push("global " + msg.text);
};

// The value of the Test2 component of ent, -1 when it has none.
Observer.prototype.ReadTest2 = function(ent)
{
	var cmp = Engine.QueryInterface(ent, IID_Test2);
	return cmp ? cmp.GetX() : -1;
};

Engine.RegisterComponentType(IID_Observer, "Observer", Observer);
