// Counts turns: every Update adds the template's Step.
function Counter() {}

Counter.prototype.Schema =
	"<element name='Step'><data type='nonNegativeInteger'/></element>";

Counter.prototype.Init = function()
{
	this.updates = 0;
	this.step = +this.template.Step;
	NoteCreation("Counter", this.entity);
};

Counter.prototype.OnUpdate = function(msg)
{
	this.updates += this.step;
};

Counter.prototype.GetUpdates = function()
{
	return this.updates;
};

Engine.RegisterComponentType(IID_Counter, "Counter", Counter);
