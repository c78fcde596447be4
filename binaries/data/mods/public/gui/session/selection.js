// The player's selection: entity ids in the order they were picked, each
// once. Entities that died leave it on the next update.

function EntitySelection()
{
	this.entities = [];
}

EntitySelection.prototype.highlight = function(entities, on)
{
	if (entities.length)
		Engine.GuiInterfaceCall("SetSelectionHighlight", {
			"entities": entities,
			"colour": on ? { "r": 1, "g": 1, "b": 1, "a": 1 } : { "r": 0, "g": 0, "b": 0, "a": 0 }
		});
};

EntitySelection.prototype.reset = function(entities)
{
	this.highlight(this.entities, false);
	this.entities = [];
	for (var ent of entities || [])
		if (this.entities.indexOf(ent) == -1)
			this.entities.push(ent);
	this.highlight(this.entities, true);
};

EntitySelection.prototype.get = function() { return this.entities; };

// Drops the entities the simulation no longer knows; true when any went.
EntitySelection.prototype.update = function(states)
{
	var alive = this.entities.filter(ent => states[ent]);
	var changed = alive.length != this.entities.length;
	this.entities = alive;
	return changed;
};
