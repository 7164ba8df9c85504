/*
 * Finds file operations by identifier, picks those that fit a selection, and converts between
 * configured operations and stored recipe steps. The constructor builds the identifier index that
 * later lookups share. recipe() tests its own result with resolve(); validateTopology() resolves
 * the steps of a workflow and checks them without any files; validate() starts from that and
 * carries sample items through the steps, working out which file types each step hands to the
 * next. A recipe that does not hold up is reported as a RecipeError.
 */
#include "KivoCore/Recipes/OperationRegistry.h"

#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace kivo {

namespace {

bool appliesTo(const FileOperation& operation, OperationKind kind, const FileSelection& selection)
{
    const OperationDescriptor descriptor = operation.descriptor();
    if (descriptor.kind != kind || (selection.items().size() != 1 && !descriptor.supportsBatch))
        return false;
    // Availability is asked once for each histogram entry, on its representative, and a single
    // refusal rules the operation out.
    return std::all_of(selection.histogram().begin(), selection.histogram().end(),
        [&](const FileSelection::Entry& entry) { return operation.isAvailable(entry.representative); });
}

bool isChainImageExtension(const RecipeOutputType& type)
{
    // validate() puts the extension into a made-up path, where a slash or dot could change the
    // file name: "/recipe-output.a/b" names a file "b".
    return type.kind == FileKind::image && !type.fileExtension.empty()
        && type.fileExtension.find_first_of("/.") == std::string::npos;
}

}

OperationRegistry::OperationRegistry(std::vector<Operation> registered, std::vector<Operation> fallback)
    : m_registered(std::move(registered)), m_fallback(std::move(fallback))
{
    for (const auto* list : { &m_registered, &m_fallback }) {
        for (const Operation& operation : *list) {
            // emplace() reports false for an identifier already present, so identifiers must be
            // unique across both lists together.
            if (!m_byID.emplace(operation->descriptor().id, operation).second)
                std::abort(); // one identifier, two operations: the host's list is wrong
        }
    }
}

std::vector<OperationDescriptor> OperationRegistry::descriptors() const
{
    std::vector<OperationDescriptor> result;
    for (const auto* list : { &m_registered, &m_fallback }) {
        for (const Operation& operation : *list)
            result.push_back(operation->descriptor());
    }
    return result;
}

OperationRegistry::Operation OperationRegistry::operation(const std::string& id) const
{
    auto found = m_byID.find(id);
    return found == m_byID.end() ? nullptr : found->second;
}

std::vector<OperationRegistry::Operation> OperationRegistry::operations(OperationKind kind, const FileSelection& selection) const
{
    if (selection.items().empty())
        return {};
    auto filter = [&](const std::vector<Operation>& list) {
        std::vector<Operation> result;
        for (const Operation& operation : list) {
            if (appliesTo(*operation, kind, selection))
                result.push_back(operation);
        }
        return result;
    };
    // The fallback list serves only conversions, and only when no registered operation fits, so
    // the result never mixes the two lists.
    std::vector<Operation> result = filter(m_registered);
    if (kind != OperationKind::convert || !result.empty())
        return result;
    return filter(m_fallback);
}

std::vector<OperationRegistry::Operation> OperationRegistry::operations(OperationKind kind, const FileSelection& selection, const WheelCustomization& customization) const
{
    // The customization orders identifiers, not operations; this map leads back from them.
    std::map<std::string, Operation> byID;
    std::vector<std::string> ids;
    for (const Operation& operation : operations(kind, selection)) {
        ids.push_back(operation->descriptor().id);
        byID.emplace(ids.back(), operation);
    }
    std::vector<Operation> result;
    for (const std::string& id : customization.orderedIDs(ids, false)) {
        // An identifier with no operation for this selection is passed over.
        if (auto found = byID.find(id); found != byID.end())
            result.push_back(found->second);
    }
    return result;
}

OperationRecipe OperationRegistry::recipe(const FileOperation& configured) const
{
    const std::string id = configured.descriptor().id;
    if (!m_byID.count(id))
        throw RecipeError::unknownOperation(id);
    auto recipeOperation = dynamic_cast<const RecipeOperation*>(&configured);
    if (!recipeOperation)
        throw RecipeError::unavailableCodec(id);
    std::vector<std::uint8_t> normalized;
    try {
        std::vector<std::uint8_t> data = recipeOperation->encodeOptions();
        nlohmann::json options = parseBoundedJsonOrDiscarded(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        // An array, a number or a discarded parse result is turned away here.
        if (!options.is_object())
            throw RecipeError::invalidOptions(id, coreLocalized("Options must be a JSON object."));
        // The stored bytes come from writeJson() and not from the operation's own encoder, so the
        // steps are all written in one format.
        std::string text = writeJson(options, { .escapeSlashes = true, .wholeDoublesAsIntegers = true });
        normalized.assign(text.begin(), text.end());
    } catch (const RecipeError&) {
        // Already the error callers expect, so it goes on unchanged; the next handler converts the
        // others.
        throw;
    } catch (const std::exception& error) {
        throw RecipeError::invalidOptions(id, error.what());
    }
    OperationRecipe step { id, recipeOperation->optionsVersion(), std::move(normalized) };
    // The returned operation is not needed: this call proves that the stored operation can decode
    // the step again, and throws before an unusable step is handed out.
    resolve(step);
    return step;
}

OperationRegistry::Operation OperationRegistry::resolve(const OperationRecipe& step) const
{
    Operation stored = operation(step.operationID);
    if (!stored)
        throw RecipeError::unknownOperation(step.operationID);
    auto recipeOperation = std::dynamic_pointer_cast<RecipeOperation>(stored);
    if (!recipeOperation)
        throw RecipeError::unavailableCodec(step.operationID);
    Operation configured;
    try {
        configured = recipeOperation->configured(step.optionsData, step.optionsVersion);
    } catch (const RecipeError&) {
        throw;
    } catch (const std::exception& error) {
        throw RecipeError::invalidOptions(step.operationID, error.what());
    }
    // The identifier must survive decoding, and so must the RecipeOperation type: validate() later
    // casts to it and uses the result without another check.
    if (!configured || configured->descriptor().id != step.operationID || !std::dynamic_pointer_cast<RecipeOperation>(configured))
        throw RecipeError::invalidOptions(step.operationID, coreLocalized("Decoder returned a different operation."));
    return configured;
}

ValidatedWorkflow OperationRegistry::validateTopology(const WorkflowRecipe& workflow) const
{
    if (workflow.schemaVersion != 1)
        throw RecipeError::unsupportedSchema(workflow.schemaVersion);
    if (workflow.steps.empty() || workflow.steps.size() > 8)
        throw RecipeError::invalidStepCount(std::int64_t(workflow.steps.size()));
    ValidatedWorkflow validated;
    validated.recipe = workflow;
    // The steps are all resolved before the chain rules are applied, so an unknown identifier in
    // step 3 is reported ahead of an ineligible step 1.
    for (const OperationRecipe& step : workflow.steps)
        validated.operations.push_back(resolve(step));
    // A single step is free of the chain rules: it may be an action or leave its output type
    // unspecified.
    const bool chain = workflow.steps.size() > 1;
    std::vector<std::string> summaries;
    for (const Operation& operation : validated.operations) {
        auto recipeOperation = std::dynamic_pointer_cast<RecipeOperation>(operation);
        const OperationDescriptor descriptor = operation->descriptor();
        if (!recipeOperation)
            throw RecipeError::unavailableCodec(descriptor.id);
        if (chain) {
            RecipeOutputType output = recipeOperation->recipeOutputType();
            bool eligible = recipeOperation->recipeCapabilities().fitsImageChain() && descriptor.producesFiles
                && !descriptor.combinesItems && descriptor.kind != OperationKind::action;
            // Only a step that is otherwise eligible gets this error; one that fails the other
            // conditions is reported as ineligible below.
            if (eligible && output.type == RecipeOutputType::Case::unspecified)
                throw RecipeError::unknownOutputType(descriptor.id);
            // An output that preserves its input has no extension of its own to check, so only the
            // file case is tested.
            if (!eligible || (output.type == RecipeOutputType::Case::file && !isChainImageExtension(output)))
                throw RecipeError::ineligibleChainStep(descriptor.id);
        }
        validated.capabilities.push_back(recipeOperation->recipeCapabilities());
        summaries.push_back(recipeOperation->recipeSummary());
    }
    // The arrow goes before each summary but the first, so "A" and "B" become "A → B".
    for (std::size_t i = 0; i < summaries.size(); ++i)
        validated.summary += (i ? " \u2192 " : "") + summaries[i];
    return validated;
}

ValidatedWorkflow OperationRegistry::validate(const WorkflowRecipe& workflow, const std::vector<FileItem>& items) const
{
    ValidatedWorkflow validated = validateTopology(workflow);
    if (items.empty())
        throw RecipeError::emptySelection();
    FileSelection selection(items);
    std::vector<std::vector<FileItem>> groups;
    // Each histogram entry starts a group of its own, holding just its representative. Groups are
    // followed separately, so a step must accept something from each of them.
    for (const auto& entry : selection.histogram())
        groups.push_back({ entry.representative });
    const bool chain = validated.operations.size() > 1;
    for (std::size_t index = 0; index < validated.operations.size(); ++index) {
        const Operation& operation = validated.operations[index];
        const OperationDescriptor descriptor = operation->descriptor();
        const bool isFinal = index + 1 == validated.operations.size();
        std::vector<std::vector<FileItem>> nextGroups;
        for (const auto& group : groups) {
            if (chain && std::any_of(group.begin(), group.end(), [](const FileItem& item) { return item.kind != FileKind::image || !item.url.isLocalFile(); }))
                throw RecipeError::ineligibleChainStep(descriptor.id);
        }
        // This counts the chosen files, not the groups: two files under one histogram entry still
        // need an operation that supports batches.
        if (items.size() > 1 && !descriptor.supportsBatch)
            throw RecipeError::incompatibleStep(int(index), descriptor.id);
        for (const auto& group : groups) {
            std::vector<FileItem> accepted;
            std::copy_if(group.begin(), group.end(), std::back_inserter(accepted), [&](const FileItem& item) { return operation->isAvailable(item); });
            // A refused item merely drops out of its group; the step fails only when a group has
            // no accepted item left.
            if (accepted.empty())
                throw RecipeError::incompatibleStep(int(index), descriptor.id);
            // With a single step there is no next step to feed, so its outputs are not worked out.
            if (!chain)
                continue;
            std::vector<FileItem> kept;
            std::vector<RecipeInputDescriptor> seen;
            for (const FileItem& item : accepted) {
                RecipeInputDescriptor input = RecipeInputDescriptor::make(item.kind, item.fileExtension());
                std::vector<RecipeOutputType> outputs;
                // A workflow stage is asked first, because its outputs may depend on whether it is
                // the last step.
                if (auto stage = std::dynamic_pointer_cast<WorkflowStageOperation>(operation))
                    outputs = stage->workflowStageOutputs(input, isFinal);
                else
                    outputs = std::dynamic_pointer_cast<RecipeOperation>(operation)->recipeOutputs(input);
                // No output is really made: a file type becomes an image item with an invented
                // path such as "/recipe-output.png", which the next step's isAvailable() is then
                // asked about. An output that preserves its input passes the item on as it is.
                for (const RecipeOutputType& output : outputs) {
                    std::optional<FileItem> produced;
                    if (output.type == RecipeOutputType::Case::preservesInput)
                        produced = item;
                    else if (output.type == RecipeOutputType::Case::unspecified)
                        throw RecipeError::unknownOutputType(descriptor.id);
                    else if (!isChainImageExtension(output))
                        throw RecipeError::ineligibleChainStep(descriptor.id);
                    else
                        produced = FileItem(QUrl::fromLocalFile(QString::fromStdString("/recipe-output." + RecipeInputDescriptor::make(FileKind::image, output.fileExtension).fileExtension)), FileKind::image, std::nullopt);
                    RecipeInputDescriptor key = RecipeInputDescriptor::make(produced->kind, produced->fileExtension());
                    // Items of equal kind and extension count once per group, so two inputs that
                    // both lead to the same image type leave one item for the next step.
                    if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
                        seen.push_back(key);
                        kept.push_back(*produced);
                    }
                }
            }
            // Unsuitable output types have thrown above, so this is reached when the accepted
            // inputs gave no outputs at all.
            if (kept.empty())
                throw RecipeError::unknownOutputType(descriptor.id);
            nextGroups.push_back(std::move(kept));
        }
        // Replaced only after the whole step has passed, so that each group is tested against the
        // previous step's outputs.
        if (chain)
            groups = std::move(nextGroups);
    }
    return validated;
}

}
