// A structured value edited by its schema: every property and element either a constant or a
// reference to a compatible graph input or node output.

import { Plus, X } from "lucide-react";
import type { CatalogValueSchema } from "../../model/catalog";
import { defaultSchemaValue, isGraphReference, schemaFieldType } from "../../model/graph";
import type { FieldType, JsonObject, JsonValue } from "../../model/json";
import { IconButton } from "../../ui/IconButton";
import { referenceValueFor, type ReferenceOption } from "./arguments";
import { ConstantEditor } from "./ConstantEditor";
import { KeyBox, ReferenceSelect } from "./controls";
import {
  arrayValue,
  declaredProperties,
  itemSchema,
  objectValue,
  schemaLeafField,
  schemaSource,
  undeclaredKeys,
  withAddedProperty,
  withAppendedItem,
  withItem,
  withMemberValue,
  withRenamedProperty,
  withoutItem,
  withoutProperty,
} from "./schema";

const ICON = { size: 14, "aria-hidden": true } as const;

export interface SchemaValueEditorProps {
  schema: CatalogValueSchema;
  value: JsonValue | undefined;
  onChange(value: JsonValue): void;
  referenceOptions?: (type: FieldType) => ReferenceOption[];
  /** Names this position for assistive technology. */
  label: string;
}

export function SchemaValueEditor({ schema, value, onChange, referenceOptions, label }: SchemaValueEditorProps) {
  const options = referenceOptions?.(schemaFieldType(schema)) ?? [];
  const source = schemaSource(value);
  return (
    <div className="schema-editor" role="group" aria-label={label}>
      {options.length > 0 && (
        <div className="schema-source">
          <button type="button" aria-pressed={source === "constant"} onClick={() => onChange(defaultSchemaValue(schema))}>
            Constant
          </button>
          <button type="button" aria-pressed={source === "reference"} onClick={() => onChange(referenceValueFor(options)!)}>
            Reference
          </button>
        </div>
      )}
      {isGraphReference(value) ? (
        <ReferenceSelect label={label} options={options} current={value.$ref} onChoose={(reference) => onChange({ $ref: reference })} />
      ) : (
        <SchemaConstant
          schema={schema}
          value={value ?? defaultSchemaValue(schema)}
          onChange={onChange}
          referenceOptions={referenceOptions}
          label={label}
        />
      )}
    </div>
  );
}

interface SchemaConstantProps extends Omit<SchemaValueEditorProps, "value"> {
  value: JsonValue;
}

function SchemaConstant(props: SchemaConstantProps) {
  if (props.schema.type === "object") return <ObjectEditor {...props} />;
  if (props.schema.type === "array") return <ArrayEditor {...props} />;
  const { schema, value, onChange, label } = props;
  return (
    <ConstantEditor
      field={schemaLeafField(schema)}
      value={value}
      label={label}
      onChange={(next) => onChange(next === undefined ? defaultSchemaValue(schema) : next)}
    />
  );
}

function ObjectEditor({ schema, value, onChange, referenceOptions }: SchemaConstantProps) {
  const object = objectValue(value);
  const extra = schema.additional_properties;
  const set = (next: JsonObject) => onChange(next);
  return (
    <div className="schema-object">
      {declaredProperties(schema).map((property) => (
        <div key={property.name} className="schema-property">
          <div className="schema-property-head">
            <span>{property.heading}</span>
            <span className="inspector-type">{property.schema.type}</span>
          </div>
          <SchemaValueEditor
            schema={property.schema}
            value={object[property.name]}
            onChange={(member) => set(withMemberValue(object, property.name, member))}
            referenceOptions={referenceOptions}
            label={property.schema.title!}
          />
          {property.schema.description && <p className="inspector-description">{property.schema.description}</p>}
        </div>
      ))}
      {extra && (
        <>
          {undeclaredKeys(schema, object).map((key) => (
            <div key={key} className="schema-extra">
              <div className="schema-extra-head">
                <KeyBox label="Variable name" name={key} onRename={(desired) => set(withRenamedProperty(object, key, desired))} />
                <IconButton title="Remove property" icon={<X {...ICON} />} onClick={() => set(withoutProperty(object, key))} />
              </div>
              <SchemaValueEditor
                schema={extra}
                value={object[key]}
                onChange={(member) => set(withMemberValue(object, key, member))}
                referenceOptions={referenceOptions}
                label={key}
              />
            </div>
          ))}
          <button type="button" className="secondary-button schema-add" onClick={() => set(withAddedProperty(schema, object))}>
            <Plus {...ICON} />
            Add property
          </button>
        </>
      )}
    </div>
  );
}

function ArrayEditor({ schema, value, onChange, referenceOptions, label }: SchemaConstantProps) {
  const list = arrayValue(value);
  const items = itemSchema(schema);
  return (
    <div className="schema-array">
      {list.map((item, index) => (
        <div key={index} className="schema-item">
          <span className="schema-item-position">{index + 1}</span>
          <SchemaValueEditor
            schema={items}
            value={item}
            onChange={(element) => onChange(withItem(list, index, element))}
            referenceOptions={referenceOptions}
            label={`${label} ${index + 1}`}
          />
          <IconButton title="Remove item" icon={<X {...ICON} />} onClick={() => onChange(withoutItem(list, index))} />
        </div>
      ))}
      <button type="button" className="secondary-button schema-add" onClick={() => onChange(withAppendedItem(schema, list))}>
        <Plus {...ICON} />
        Add item
      </button>
    </div>
  );
}
